/*
 * Shows a report's rows in a grid for a chosen date range and closes them with a total row. Reload
 * hands the range to the loader, passes its rows through WithTotalRow and gives the result to the
 * grid; it runs once at construction and again for the filter bar and the refresh button.
 */
#include "SalesReportForm.h"

#include "ModuleCommon.h"

#include <QHBoxLayout>
#include <QPushButton>

// m_captionField is initialised before m_grid, following the order of declaration in the class; it
// must read the first column before std::move empties columns.
TfrmSalesReport::TfrmSalesReport(QVector<TGridColumn> columns, QStringList summedFields, Loader loader, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_captionField(columns.value(0).Field),
      m_summedFields(std::move(summedFields)), m_filter(new TDateRangeBar(30, this)), m_grid(new TDataGrid(std::move(columns), this))
{
    setObjectName(QStringLiteral("TfrmSalesReport"));
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh);
    AddPrintButtons(this, m_grid, buttons);
    // The rows shown, their 合计 row with them, under the range they were read for.
    AddExportButton(this, m_grid, buttons, [this] {
        const QString range = m_shownFilter.isEmpty() ? QString() : QStringLiteral("（") + m_shownFilter + QStringLiteral("）");
        return GridRowsSource(*m_grid, windowTitle() + range);
    });
    LayOutListWindow(this, m_filter, m_grid, buttons);
    connect(m_filter, &TDateRangeBar::QueryRequested, this, &TfrmSalesReport::Reload);
    connect(refresh, &QPushButton::clicked, this, &TfrmSalesReport::Reload);
    Reload();
}

bool TfrmSalesReport::Reload()
{
    return GuardedServerCall(this, [this] {
        auto rows = m_loader(m_filter->FromText(), m_filter->ToExclusiveText());
        m_grid->SetRows(*WithTotalRow(*rows, m_captionField, m_summedFields));
        // Set last, so a load that throws leaves the earlier range beside the earlier rows, and an
        // export is titled with the range its rows belong to.
        m_shownFilter = m_filter->FilterText();
    });
}

// Keeps two sums per column, since the type of the total is known only once every value was seen:
// 2 and 3 give the whole number 5, 2 and 1.5 give 3.5 from Real. Nulls are skipped, and without
// rows the sums are 0.
std::unique_ptr<TDataSet> WithTotalRow(const TDataSet &rows, const QString &captionField, const QStringList &summedFields)
{
    struct Sum
    {
        int Column = -1;
        qint64 Whole = 0;
        double Real = 0;
        bool AllWhole = true;
    };
    QVector<Sum> sums;
    for (const QString &field : summedFields)
        sums.append(Sum{rows.FieldIndex(field)});
    for (const TDataSet::Row &row : rows.AllRows()) {
        for (Sum &sum : sums) {
            const QVariant value = row.value(sum.Column);
            if (value.isNull())
                continue;
            const int type = value.typeId();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
                sum.Whole += value.toLongLong();
            else
                sum.AllWhole = false;
            sum.Real += value.toDouble();
        }
    }
    TDataSet::Row total(rows.ColumnCount());
    total[rows.FieldIndex(captionField)] = QStringLiteral("合计");
    for (const Sum &sum : sums)
        total[sum.Column] = sum.AllWhole ? QVariant(sum.Whole) : QVariant(sum.Real);
    QVector<TDataSet::Row> all = rows.AllRows();
    all.append(total);
    return std::make_unique<TDataSet>(rows.FieldNames(), std::move(all));
}
