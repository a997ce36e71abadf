#pragma once
/// \brief The sales reports: one grid of aggregated rows over a date range with a 合计 row at the
/// bottom, with print, PDF and export.
#include <QStringList>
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

    /// summedFields: the columns the 合计 row adds up; it is captioned in the first column.
    TfrmSalesReport(QVector<TGridColumn> columns, QStringList summedFields, Loader loader, QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    Loader m_loader;
    QString m_captionField;
    QStringList m_summedFields;
    TDateRangeBar *m_filter;
    TDataGrid *m_grid;
    QString m_shownFilter;   ///< the range the rows shown were read for, in words
};

/// rows with a total row below them: "合计" in captionField, the sum of each of summedFields
/// (whole numbers while every value is one), null elsewhere.
std::unique_ptr<TDataSet> WithTotalRow(const TDataSet &rows, const QString &captionField, const QStringList &summedFields);
