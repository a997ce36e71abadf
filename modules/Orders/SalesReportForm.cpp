#include "SalesReportForm.h"

#include "ModuleCommon.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMap>
#include <QPushButton>

TfrmSalesReport::TfrmSalesReport(QVector<TGridColumn> columns, Loader loader, bool withDates, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_filter(new TDateRangeBar(30, this)),
      m_grid(new TDataGrid(std::move(columns), this))
{
    setObjectName(QStringLiteral("TfrmSalesReport"));
    m_filter->setVisible(withDates);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh);
    AddPrintButtons(this, m_grid, buttons);
    LayOutListWindow(this, m_filter, m_grid, buttons);
    connect(m_filter, &TDateRangeBar::QueryRequested, this, &TfrmSalesReport::Reload);
    connect(refresh, &QPushButton::clicked, this, &TfrmSalesReport::Reload);
    Reload();
}

bool TfrmSalesReport::Reload()
{
    return GuardedServerCall(this, [this] {
        auto rows = m_loader(m_filter->FromText(), m_filter->ToExclusiveText());
        m_grid->SetRows(*rows);
    });
}

std::unique_ptr<TDataSet> SumPerDay(const TDataSet &orders)
{
    struct DayTotal
    {
        qint64 Count = 0;
        double Amount = 0;
    };
    const QStringList fields = orders.FieldNames();
    int timeColumn = -1, paymentColumn = -1;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).compare(QLatin1String("PostTime"), Qt::CaseInsensitive) == 0)
            timeColumn = i;
        else if (fields.at(i).compare(QLatin1String("Payment"), Qt::CaseInsensitive) == 0)
            paymentColumn = i;
    }
    QMap<QString, DayTotal> days;
    if (timeColumn >= 0 && paymentColumn >= 0) {
        for (const TDataSet::Row &row : orders.AllRows()) {
            const QVariant time = row.value(timeColumn);
            // Text from SQLite, a date-time from a server that types its columns.
            const QString day = time.typeId() == QMetaType::QDateTime ? time.toDateTime().toString(QStringLiteral("yyyy-MM-dd"))
                                                                      : time.toString().left(10);
            DayTotal &total = days[day];
            ++total.Count;
            total.Amount += row.value(paymentColumn).toDouble();
        }
    }
    QVector<TDataSet::Row> rows;
    rows.reserve(days.size());
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        rows.append({it.key(), it->Count, it->Amount});
    return std::make_unique<TDataSet>(QStringList{QStringLiteral("Day"), QStringLiteral("Num"), QStringLiteral("Amount")},
                                      std::move(rows));
}
