#pragma once
/// \brief A filter bar with a date range and a query button; modules add their own fields to it.
#include <QDate>
#include <QPair>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QHBoxLayout;
class QPushButton;

class TDateRangeBar : public QWidget
{
    Q_OBJECT
public:
    explicit TDateRangeBar(int daysBack, QWidget *parent = nullptr);

    /// Adds a widget (with an optional label) before the query button.
    void AddField(const QString &label, QWidget *field);
    /// Adds "不限日期", which leaves the dates out of the filter, set as given: for work queues,
    /// which must show everything still waiting however old.
    void OfferAllDates(bool checked);
    /// True when "不限日期" is offered and set: FromText and ToExclusiveText do not apply.
    bool AllDates() const;
    /// Start of the first day, "yyyy-MM-dd 00:00:00".
    QString FromText() const;
    /// Start of the day after the last one: the range is From <= t < ToExclusive.
    QString ToExclusiveText() const;
    QPushButton *QueryButton() const { return m_query; }
    /// The filter in words, for a print's title: "2026-12-01 至 2026-12-18" (or "不限日期"), then
    /// each labelled field with its value, e.g. "，状态：待审核" (empty texts left out).
    QString FilterText() const;

signals:
    void QueryRequested();

private:
    QDateEdit *m_from;
    QDateEdit *m_to;
    QPushButton *m_query;
    QCheckBox *m_allDates = nullptr;
    QHBoxLayout *m_layout;
    QVector<QPair<QString, QWidget *>> m_fields;   ///< labelled fields, as added
};
