#pragma once
/// \brief The account's login log over a date range, newest first, in pages.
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
