#pragma once
/// \brief The account's login log over a date range, newest first, in pages; for group 0 the
/// operator audit in a second tab.
#include <QWidget>

class TDataGrid;
class TDateRangeBar;
class TPagingBar;

class TfrmLoginLog : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmLoginLog(QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    TDateRangeBar *m_filter;
    TDataGrid *m_grid;
    TPagingBar *m_paging;
};
