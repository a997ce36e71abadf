// One source for three service-library stand-ins (SERVICE_KIND = DataModule, CacheMan, ReportMan).
// Each records its init and query calls; VARNHOLT_TEST_NULL_<KIND>=1 makes QueryInterFace answer null.
#include "TestRecorder.h"
#include "VarnholtIntf.h"

// Two steps are needed because # does not expand its argument: STR(SERVICE_KIND) gives
// "DataModule", while STR2(SERVICE_KIND) would give "SERVICE_KIND".
#define STR2(x) #x
#define STR(x) STR2(x)

namespace {
const QString kKind = QStringLiteral(STR(SERVICE_KIND));

// Records only set or null, because addresses differ from run to run and could not be compared
// with a fixed text.
QString Pointer(const void *p) { return p ? QStringLiteral("set") : QStringLiteral("null"); }

bool AnswerNull()
{
    // The kind is put in upper case for the variable name: CacheMan reads
    // VARNHOLT_TEST_NULL_CACHEMAN. Any value other than "1" leaves the normal answer.
    return TestBehaviour((QByteArray("NULL_") + QByteArray(STR(SERVICE_KIND)).toUpper()).constData()) == "1";
}

class DataModule final : public IDataModuleIntf
{
public:
    QString ServerName() const override { return QStringLiteral("test"); }
    void OpenParamRequest(TOpenSQLRequest *, const QVariantList &) override { Fail(); }
    qint64 ExecParamSQL(const QString &, const QVariantList &) override { Fail(); }
    // Records the request text before throwing, so the attempt shows in the order of calls.
    // ExecRequest records too but returns normally.
    void OpenRequest(TBaseOpenRequest *request) override { RecordCall(kKind + u'|' + request->GetRequestText()); Fail(); }
    void ExecRequest(TBaseExecRequest *request) override { RecordCall(kKind + u'|' + request->GetRequestText()); }

private:
    // With [[noreturn]] ExecParamSQL can end in this call without returning a qint64.
    [[noreturn]] static void Fail() { throw ShellException(QStringLiteral("no server in this test")); }
};

class CacheMan final : public ICacheManIntf
{
public:
    TDataSet *GetCacheTable(const char *) override { return nullptr; }
    void RefreshTable(const char *) override {}
};

class ReportMan final : public IReportManIntf
{
public:
    bool PrintModel(QAbstractItemModel *, const QString &, QWidget *) override { return false; }
    bool ExportModelPdf(QAbstractItemModel *, const QString &, const QString &) override { return false; }
};

// Holds one static object per type, created on first use, so repeated queries return the same
// pointer and the library keeps ownership.
template <typename T>
T *Instance()
{
    static T instance;
    return &instance;
}
} // namespace

VARNHOLT_MODULE_EXPORT void *QueryInterFace()
{
    // Recorded before the null check, so a test sees the query even when the answer is null.
    RecordCall(kKind + QStringLiteral("|QueryInterFace"));
    if (AnswerNull())
        return nullptr;
    // The cast to the interface must come before the conversion to void *, which drops the type:
    // the caller can only turn the pointer back into exactly that interface.
    if (kKind == QLatin1String("DataModule"))
        return static_cast<IDataModuleIntf *>(Instance<DataModule>());
    if (kKind == QLatin1String("CacheMan"))
        return static_cast<ICacheManIntf *>(Instance<CacheMan>());
    return static_cast<IReportManIntf *>(Instance<ReportMan>());
}

static void RecordInit(QApplication *app, IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    RecordCall(kKind + QStringLiteral("|Init|app=%1|data=%2|const=%3")
                           .arg(Pointer(app), Pointer(dataModule), Pointer(globalConst)));
}

// Both init functions are exported whatever the kind; the recorded line starts with kKind, not
// with the name of the function called.
VARNHOLT_MODULE_EXPORT void InitCacheMan(QApplication *app, IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    RecordInit(app, dataModule, globalConst);
}

VARNHOLT_MODULE_EXPORT void InitReportMan(QApplication *app, IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    RecordInit(app, dataModule, globalConst);
}
