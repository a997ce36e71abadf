#pragma once
/// \brief Interfaces of the cache manager and the report manager libraries.
#include <QString>

#include "VarnholtIntfExport.h"

class QAbstractItemModel;
class QApplication;
class QWidget;
class TDataSet;
class IDataModuleIntf;
struct TGlobalConst;

class ICacheManIntf
{
public:
    /// The cached rows of a server table (loaded through the data module on first request), or
    /// null when it cannot be had. The data set stays owned by the cache; users set its filter.
    virtual TDataSet *GetCacheTable(const char *tableName) = 0;
    /// Drops the cached copy; the next GetCacheTable reloads it.
    virtual void RefreshTable(const char *tableName) = 0;

protected:
    ~ICacheManIntf() = default;
};

class IReportManIntf
{
public:
    /// Prints a table (with a preview first unless PrintPreview is off; on the default printer
    /// without asking when DefaultPrinter is on). False when the user cancelled.
    virtual bool PrintModel(QAbstractItemModel *model, const QString &title, QWidget *parent) = 0;
    /// Writes a table as PDF.
    virtual bool ExportModelPdf(QAbstractItemModel *model, const QString &title, const QString &pdfPath) = 0;

protected:
    ~IReportManIntf() = default;
};

using InitServiceLibFn = void (*)(QApplication *app, IDataModuleIntf *dataModule, TGlobalConst *globalConst);
using QueryCacheManFn = ICacheManIntf *(*)();
using QueryReportManFn = IReportManIntf *(*)();
