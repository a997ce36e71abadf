#pragma once
/// \brief The objects the shell hands a module in InitModuleDLL, and server access through them.
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "VarnholtIntf.h"

class QWidget;

struct TModuleEnv
{
    IDataModuleIntf *DataModule = nullptr;
    TImageList *ImageList = nullptr;
    TGlobalConst *GlobalConst = nullptr;
    ICacheManIntf *CacheMan = nullptr;
    IReportManIntf *ReportMan = nullptr;
    IModuleManIntf *ModuleMan = nullptr;
};

/// This module's copy. InitModuleDLL may run many times; each call replaces the pointers.
TModuleEnv &ModuleEnv();
void SetModuleEnv(IDataModuleIntf *dataModule, TImageList *imageList, TGlobalConst *globalConst,
                  ICacheManIntf *cacheMan, IReportManIntf *reportMan, IModuleManIntf *moduleMan);

/// Defines the module's InitModuleDLL, which keeps what the shell hands over in ModuleEnv().
#define VARNHOLT_MODULE_INIT_FROM_SHELL()                                                                          \
    VARNHOLT_MODULE_EXPORT void InitModuleDLL(IDataModuleIntf *dataModule, TImageList *imageList,                  \
                                              TGlobalConst *globalConst, ICacheManIntf *cacheMan,                  \
                                              IReportManIntf *reportMan, IModuleManIntf *moduleMan)                \
    {                                                                                                              \
        SetModuleEnv(dataModule, imageList, globalConst, cacheMan, reportMan, moduleMan);                          \
    }

/// The session's company account (0 without a session).
qint32 SessionUserID();

/// The session's operator (empty without a session). The embedded server records it as given; a
/// PostgreSQL server records its own login's operator whatever the client sends.
QString SessionOperatorName();

/// The data module; throws ShellException when the shell handed none.
IDataModuleIntf &RequireDataModule();

/// Runs a select with '?' placeholders through the data module (Query of DataModuleIntf.h under a
/// wait cursor); throws ShellException when there is no data module or the server refuses.
std::unique_ptr<TDataSet> OpenParamQuery(const QString &sql, const QVariantList &params);
/// Runs an insert / update / delete with '?' placeholders; the rows changed.
qint64 ExecParamStatement(const QString &sql, const QVariantList &params);

/// Runs fn (which sends its statements through ExecParamStatement / OpenParamQuery) as one server
/// transaction: committed when fn returns, rolled back when it throws (and the error passed on).
void InServerTransaction(const std::function<void()> &fn);

/// Says what an action did in the main window's status bar (for a few seconds); a window shown on
/// its own has no status bar and shows nothing.
void ShowStatusMessage(QWidget *from, const QString &text);

/// A request on the UI thread holds the window until it returns: the wait cursor says so for as
/// long as it lasts (the windowing system shows it at once, without the event loop). Off the UI
/// thread, and without a GUI application, it does nothing.
class TServerWaitCursor
{
public:
    TServerWaitCursor();
    ~TServerWaitCursor();
    TServerWaitCursor(const TServerWaitCursor &) = delete;
    TServerWaitCursor &operator=(const TServerWaitCursor &) = delete;

private:
    const bool m_set;
};

/// Shows the message of a failed server call through the shell's error display, or in a warning
/// box over parent when the shell cannot show it.
void ShowServerError(QWidget *parent, const std::exception_ptr &error);

/// Runs fn and reports a failure in a box instead of letting it escape into Qt; false on failure.
template <typename Fn>
bool GuardedServerCall(QWidget *parent, Fn &&fn)
{
    try {
        fn();
        return true;
    } catch (...) {
        ShowServerError(parent, std::current_exception());
        return false;
    }
}
