#pragma once
/// \brief One order in full, in a window of its own beside the lists: header, lines and history.
#include <QVector>
#include <QWidget>

class QLabel;
class TDataGrid;
class TDataSet;

class TfrmTradeDetail : public QWidget
{
    Q_OBJECT
public:
    /// Shows the order's window, raising the one already open for it; the window belongs to from's
    /// top-level window and closes with it.
    static TfrmTradeDetail *Show(qint64 tradeId, QWidget *from);

    ~TfrmTradeDetail() override;

    /// Reads the order again; false when the server refused (the reason is shown in the window).
    bool Reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TfrmTradeDetail(qint64 tradeId, QWidget *parent);

    void ShowHeader(const TDataSet &order);

    qint64 m_tradeId;
    bool m_stale = false; ///< the order changed while the window was hidden
    QWidget *m_header;
    QVector<QLabel *> m_values; ///< of the header fields, in their order
    QLabel *m_message;
    TDataGrid *m_lines;
    TDataGrid *m_history;
};
