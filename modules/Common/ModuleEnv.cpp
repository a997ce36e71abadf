#include "ModuleEnv.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

namespace {

// A request on the UI thread holds the window until it returns: the wait cursor says so for as
// long as it lasts (the windowing system shows it at once, without the event loop).
class TServerWaitCursor
{
public:
    TServerWaitCursor()
        : m_set(qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TServerWaitCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    TServerWaitCursor(const TServerWaitCursor &) = delete;
    TServerWaitCursor &operator=(const TServerWaitCursor &) = delete;

private:
    const bool m_set;
};

} // namespace

TModuleEnv &ModuleEnv()
{
    static TModuleEnv env;
    return env;
}

void SetModuleEnv(IDataModuleIntf *dataModule, TImageList *imageList, TGlobalConst *globalConst,
                  ICacheManIntf *cacheMan, IReportManIntf *reportMan, IModuleManIntf *moduleMan)
{
    TModuleEnv &env = ModuleEnv();
    env.DataModule = dataModule;
    env.ImageList = imageList;
    env.GlobalConst = globalConst;
    env.CacheMan = cacheMan;
    env.ReportMan = reportMan;
    env.ModuleMan = moduleMan;
}

qint32 SessionUserID()
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    return session ? session->UserID : 0;
}

static IDataModuleIntf &RequireDataModule()
{
    IDataModuleIntf *dataModule = ModuleEnv().DataModule;
    if (!dataModule)
        throw ShellException(ShellMessages::NoDataModule);
    return *dataModule;
}

std::unique_ptr<TDataSet> OpenParamQuery(const QString &sql, const QVariantList &params)
{
    TOpenSQLRequest request(sql);
    const TServerWaitCursor busy;
    RequireDataModule().OpenParamRequest(&request, params);
    if (!request.FDataSet)
        return std::make_unique<TDataSet>();
    return std::move(request.FDataSet);
}

qint64 ExecParamStatement(const QString &sql, const QVariantList &params)
{
    const TServerWaitCursor busy;
    return RequireDataModule().ExecParamSQL(sql, params);
}

void ShowServerError(QWidget *parent, const std::exception_ptr &error)
{
    QString message = ExceptionMessage(error);
    if (message.isEmpty())
        message = ShellMessages::UnknownError;
    // The shell shows it as it shows its own errors; an older shell, or none yet, leaves it to us.
    auto *shell = dynamic_cast<IShellErrorIntf *>(ModuleEnv().ModuleMan);
    if (shell && shell->ShowShellError(message))
        return;
    QMessageBox::warning(parent, QStringLiteral("错误"), message);
}
