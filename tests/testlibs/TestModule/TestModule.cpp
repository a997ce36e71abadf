/*
 * Supplies forms with different closing habits, so that a host's handling of module windows can be
 * tested. InitModuleDLL stores the host's TGlobalConst, which Record needs to find its log, and
 * QueryMenuForm then picks a form by menu id. The forms share the TestForm base, which keeps the
 * live count and logs showing and destruction, while the derived classes change only how a form
 * closes.
 */
#include "TestModule.h"

#include "CallLog.h"
#include "VarnholtIntf.h"

#include <QCloseEvent>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

TGlobalConst *g_globalConst = nullptr;
int g_initCount = 0;
int g_liveForms = 0;

void Record(const QString &operation, const QStringList &args = {})
{
    // Calls made before InitModuleDLL has stored a pointer leave no line.
    if (g_globalConst)
        AppendCallLine(g_globalConst->AppPath + QStringLiteral("module-calls.txt"), operation, args);
}

// Counts itself and records showing and destruction; Base is QWidget or QDialog.
template <typename Base>
class TestForm : public Base
{
public:
    explicit TestForm(qint32 id) : m_id(id)
    {
        ++g_liveForms;
        this->setObjectName(QStringLiteral("TestForm%1").arg(id));
        this->resize(320, 200);
    }
    ~TestForm() override
    {
        --g_liveForms;
        // Destruction still reads the host's TGlobalConst through Record, so that record must
        // outlive the forms.
        Record(QStringLiteral("FormDestroyed"), {QString::number(m_id)});
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        Base::showEvent(event);
        // Logged on each show event, so a form hidden and shown again adds a second line.
        Record(QStringLiteral("FormShown"), {QString::number(m_id)});
    }
    const qint32 m_id;
};

class RefusingForm final : public TestForm<QWidget>
{
public:
    explicit RefusingForm(qint32 id) : TestForm(id) { setProperty("refuseClose", true); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event makes close() return false and leaves the form open. The property is
        // read on each attempt, so a test can change the answer while the form is up.
        if (property("refuseClose").toBool())
            event->ignore();
        else
            event->accept();
    }
};

class SelfAcceptingDialog final : public TestForm<QDialog>
{
public:
    using TestForm::TestForm;

protected:
    void showEvent(QShowEvent *event) override
    {
        TestForm::showEvent(event);
        // Showing happens before exec() enters its event loop, so the accept is queued to run once
        // that loop is turning. With the dialog as context, the timer does nothing if the dialog
        // is destroyed first.
        QTimer::singleShot(0, this, &QDialog::accept);
    }
};

class SelfClosingModalForm final : public TestForm<QWidget>
{
public:
    using TestForm::TestForm;

protected:
    void showEvent(QShowEvent *event) override
    {
        TestForm::showEvent(event);
        // Queued for the same reason as in SelfAcceptingDialog, but a plain QWidget has no
        // accept(), so it closes instead.
        QTimer::singleShot(0, this, &QWidget::close);
    }
};

QWidget *MakeCloseSelfForm(qint32 id)
{
    auto *form = new TestForm<QWidget>(id);
    auto *layout = new QVBoxLayout(form);
    auto *button = new QPushButton(QStringLiteral("close"), form);
    button->setObjectName(QStringLiteral("btnCloseSelf"));
    layout->addWidget(button);
    // close() only hides the form unless Qt::WA_DeleteOnClose is set, so FormDestroyed follows
    // only when somebody deletes it.
    QObject::connect(button, &QPushButton::clicked, form, &QWidget::close);
    return form;
}

} // namespace

VARNHOLT_MODULE_EXPORT void InitModuleDLL(IDataModuleIntf *, TImageList *, TGlobalConst *globalConst, ICacheManIntf *,
                                          IReportManIntf *, IModuleManIntf *)
{
    // Stored before Record runs, otherwise the first InitModuleDLL line would be lost.
    g_globalConst = globalConst;
    ++g_initCount;
    Record(QStringLiteral("InitModuleDLL"));
}

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    // Logged before the id is checked: 1006 leaves a line too, yet returns null and creates no
    // form.
    Record(QStringLiteral("QueryMenuForm"), {QString::number(menuId)});
    switch (menuId) {
    case 1001:
        return new TestForm<QWidget>(menuId);
    case 1002:
        return new RefusingForm(menuId);
    case 1003:
        return new SelfAcceptingDialog(menuId);
    case 1004:
        return MakeCloseSelfForm(menuId);
    case 1005:
        return new SelfClosingModalForm(menuId);
    default:
        return nullptr;
    }
}

// A copy named Service.dll serves as the service module.
VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    class TestServiceModule final : public IServiceModuleIntf
    {
    public:
        QString GetTitleText() override { return QStringLiteral("TestService"); }
    };
    static TestServiceModule module;
    return &module;
}

VARNHOLT_MODULE_EXPORT int TestModuleInitCount() { return g_initCount; }
// Counts forms that exist, not forms that are visible; a closed but undeleted one is still
// included.
VARNHOLT_MODULE_EXPORT int TestModuleLiveForms() { return g_liveForms; }
