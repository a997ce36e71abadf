#pragma once
/// \brief The account's operator audit (who changed which operator or group, what, when) over a
/// date range, newest first, in pages. Only group 0 reads it (the server's row policy on
/// PostgreSQL; the login log shows this list to group 0 only).
#include <QWidget>

class TDataGrid;
class TDateRangeBar;
class TPagingBar;

class TOperatorAuditList : public QWidget
{
    Q_OBJECT
public:
    explicit TOperatorAuditList(QWidget *parent = nullptr);

    /// Reads the first page; nothing is read before.
    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    TDateRangeBar *m_filter;
    TDataGrid *m_grid;
    TPagingBar *m_paging;
};
