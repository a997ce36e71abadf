/*
 * Keeps one set of pointers handed over by the shell and routes a module's server calls, session
 * lookups and messages through it. SetModuleEnv has to fill the set before a server call, because
 * RequireDataModule throws while the data module pointer is null; the session getters fall back to
 * 0 or an empty name instead. Queries, statements and transactions hold a wait cursor while they
 * run.
 */
#include "ModuleEnv.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

TServerWaitCursor::TServerWaitCursor()
    : m_set(qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QThread::currentThread() == QCoreApplication::instance()->thread())
{
    if (m_set)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TServerWaitCursor::~TServerWaitCursor()
{
    // Qt stacks override cursors, so each set needs exactly one restore: a query inside
    // InServerTransaction pops its own, and the transaction's wait cursor stays.
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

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

QString SessionOperatorName()
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    return session ? session->UserName : QString();
}

IDataModuleIntf &RequireDataModule()
{
    IDataModuleIntf *dataModule = ModuleEnv().DataModule;
    if (!dataModule)
        throw ShellException(ShellMessages::NoDataModule);
    return *dataModule;
}

std::unique_ptr<TDataSet> OpenParamQuery(const QString &sql, const QVariantList &params)
{
    const TServerWaitCursor busy;
    return Query(RequireDataModule(), sql, params);
}

qint64 ExecParamStatement(const QString &sql, const QVariantList &params)
{
    const TServerWaitCursor busy;
    return RequireDataModule().ExecParamSQL(sql, params);
}

void InServerTransaction(const std::function<void()> &fn)
{
    auto *transactions = dynamic_cast<IDataTransactionIntf *>(&RequireDataModule());
    if (!transactions)
        throw ShellException(QStringLiteral("数据模块不支持事务，无法保存此单据"));
    const TServerWaitCursor busy;
    // Begins outside the try, so a begin that throws is not followed by a rollback, while a commit
    // that throws is.
    transactions->BeginTransaction();
    try {
        fn();
        transactions->CommitTransaction();
    } catch (...) {
        transactions->RollbackTransaction();
        throw;
    }
}

void ShowStatusMessage(QWidget *from, const QString &text)
{
    // Starts at from itself and climbs to the nearest QMainWindow; a null from shows nothing.
    for (QWidget *widget = from; widget; widget = widget->parentWidget()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget)) {
            window->statusBar()->showMessage(text, 8000);
            return;
        }
    }
}

void ShowServerError(QWidget *parent, const std::exception_ptr &error)
{
    QString message = ExceptionMessage(error);
    if (message.isEmpty())
        message = ShellMessages::UnknownError;
    // The shell shows it as it shows its own errors; an older shell, or none yet, leaves it to us.
    auto *shell = dynamic_cast<IShellErrorIntf *>(ModuleEnv().ModuleMan);
    // A null ModuleMan also casts to null, so that case and a display returning false both reach
    // the box below.
    if (shell && shell->ShowShellError(message))
        return;
    QMessageBox::warning(parent, QStringLiteral("错误"), message);
}
