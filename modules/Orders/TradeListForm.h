#pragma once
/// \brief The order list: date range and status filter, pages of LocalPageSize rows, a total
/// line, and for the workflow entries one action that moves the selected order on.
#include <QWidget>

class QComboBox;
class QLabel;
class TDataGrid;
class TDateRangeBar;
class TPagingBar;
struct TPagedQuery;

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
    TDataGrid *Grid() const { return m_grid; }
    /// Moves the selected order one step on; false when none was selected or it had moved already.
    bool ApplyStepToCurrent();

private:
    TPagedQuery Query() const;

    TTradeStep m_step;
    TDateRangeBar *m_filter;
    QComboBox *m_status;
    TDataGrid *m_grid;
    QLabel *m_total;
    TPagingBar *m_paging;
};
