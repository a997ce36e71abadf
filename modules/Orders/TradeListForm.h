#pragma once
/// \brief The order list: date range and status filter, pages of LocalPageSize rows, a total
/// line, and for the workflow entries one action that moves the selected order on.
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class TDataGrid;
class TDateRangeBar;

/// What a workflow entry does to the selected order: Status From becomes To.
struct TTradeStep
{
    QString Caption;   ///< button text, empty for none
    QString From;
    QString To;
};

class TfrmTradeList : public QWidget
{
    Q_OBJECT
public:
    TfrmTradeList(const QString &defaultStatus, TTradeStep step, QWidget *parent = nullptr);

    /// Reads the current page and the totals; false when the server refused (message shown).
    bool Reload();
    void GoToPage(int page);
    int PageCount() const;
    int Page() const { return m_page; }
    qint64 TotalCount() const { return m_totalCount; }
    TDataGrid *Grid() const { return m_grid; }
    /// Moves the selected order one step on; false when none was selected or it had moved already.
    bool ApplyStepToCurrent();

private:
    int PageSize() const;
    QVariantList FilterParams() const;

    TTradeStep m_step;
    TDateRangeBar *m_filter;
    QComboBox *m_status;
    TDataGrid *m_grid;
    QLabel *m_total;
    QLabel *m_pageLabel;
    QPushButton *m_prev;
    QPushButton *m_next;
    int m_page = 0;
    qint64 m_totalCount = 0;
};
