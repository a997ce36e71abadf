#pragma once
/// \brief The sales reports: one grid of aggregated rows over a date range, with print and PDF.
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

#include "DataGrid.h"

class TDateRangeBar;

class TfrmSalesReport : public QWidget
{
    Q_OBJECT
public:
    /// Reads the report's rows for [from, toExclusive).
    using Loader = std::function<std::unique_ptr<TDataSet>(const QString &from, const QString &toExclusive)>;

    TfrmSalesReport(QVector<TGridColumn> columns, Loader loader, bool withDates, QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    Loader m_loader;
    TDateRangeBar *m_filter;
    TDataGrid *m_grid;
};

/// Orders summed per day ("yyyy-MM-dd"), days ascending; rows of PostTime and Payment.
std::unique_ptr<TDataSet> SumPerDay(const TDataSet &orders);
