#pragma once
/// \brief The account's login log over a date range, newest first, in pages.
#include <QWidget>

class QLabel;
class QPushButton;
class TDataGrid;
class TDateRangeBar;

class TfrmLoginLog : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmLoginLog(QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    int PageSize() const;

    TDateRangeBar *m_filter;
    TDataGrid *m_grid;
    QLabel *m_pageLabel;
    QPushButton *m_prev;
    QPushButton *m_next;
    int m_page = 0;
    qint64 m_total = 0;
};
