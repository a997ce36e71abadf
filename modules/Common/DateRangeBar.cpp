/*
 * A filter bar that turns the user's dates and the fields a module adds into texts for a query and
 * for a print's title. The texts are read from the widgets at each call, so they follow what the
 * bar shows, and a click on the query button only emits QueryRequested. The end of the range is
 * exclusive. AllDates has to be asked first, because FromText and ToExclusiveText return dates
 * even while the date edits are disabled.
 */
#include "DateRangeBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TDateRangeBar::TDateRangeBar(int daysBack, QWidget *parent)
    : QWidget(parent), m_from(new QDateEdit(QDate::currentDate().addDays(-daysBack), this)),
      m_to(new QDateEdit(QDate::currentDate(), this)), m_query(new QPushButton(QStringLiteral("查询"), this)),
      m_layout(new QHBoxLayout(this))
{
    m_from->setObjectName(QStringLiteral("dateFrom"));
    m_to->setObjectName(QStringLiteral("dateTo"));
    m_query->setObjectName(QStringLiteral("btnQuery"));
    for (QDateEdit *edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->addWidget(new QLabel(QStringLiteral("日期从"), this));
    m_layout->addWidget(m_from);
    m_layout->addWidget(new QLabel(QStringLiteral("到"), this));
    m_layout->addWidget(m_to);
    m_layout->addWidget(m_query);
    m_layout->addStretch();
    connect(m_query, &QPushButton::clicked, this, &TDateRangeBar::QueryRequested);
}

void TDateRangeBar::AddField(const QString &label, QWidget *field)
{
    // The button marks the insertion point, so fields stand in the order they were added.
    const int at = m_layout->indexOf(m_query);
    if (!label.isEmpty())
        m_layout->insertWidget(at, new QLabel(label, this));
    // Looked up again, because an inserted label has moved the button one place on.
    m_layout->insertWidget(m_layout->indexOf(m_query), field);
    if (!label.isEmpty())
        m_fields.append({label, field});
}

void TDateRangeBar::OfferAllDates(bool checked)
{
    // The box is created on the first call only; later calls just set its state.
    if (!m_allDates) {
        m_allDates = new QCheckBox(QStringLiteral("不限日期"), this);
        m_allDates->setObjectName(QStringLiteral("chkAllDates"));
        m_layout->insertWidget(m_layout->indexOf(m_to) + 1, m_allDates);
        connect(m_allDates, &QCheckBox::toggled, this, [this](bool all) {
            m_from->setEnabled(!all);
            m_to->setEnabled(!all);
        });
    }
    // setChecked emits toggled only on a change, so the edits are also set directly.
    m_allDates->setChecked(checked);
    m_from->setEnabled(!checked);
    m_to->setEnabled(!checked);
}

bool TDateRangeBar::AllDates() const
{
    return m_allDates && m_allDates->isChecked();
}

QString TDateRangeBar::FromText() const
{
    return m_from->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString TDateRangeBar::ToExclusiveText() const
{
    // With 2026-12-18 as last day this gives "2026-12-19 00:00:00", so all of the 18th is in the
    // range.
    return m_to->date().addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString TDateRangeBar::FilterText() const
{
    QStringList parts{AllDates() ? QStringLiteral("不限日期")
                                 : m_from->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ")
                                       + m_to->date().toString(QStringLiteral("yyyy-MM-dd"))};
    // Only combo boxes and line edits yield a value; another kind of widget stays empty and is
    // left out.
    for (const auto &[label, field] : m_fields) {
        QString value;
        if (const auto *combo = qobject_cast<const QComboBox *>(field))
            value = combo->currentText();
        else if (const auto *edit = qobject_cast<const QLineEdit *>(field))
            value = edit->text().trimmed();
        if (!value.isEmpty())
            parts.append(label + QStringLiteral("：") + value);
    }
    return parts.join(QStringLiteral("，"));
}
