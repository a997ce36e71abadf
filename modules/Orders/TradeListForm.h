#pragma once
/// \brief The order list: date range and status filter, pages of LocalPageSize rows, a total
/// line, the actions of its menu entry on the chosen orders, and an order's detail window on
/// double-click or Enter. It reads its rows again when this plug-in changes an order elsewhere.
#include <QVector>
#include <QWidget>

#include <functional>

#include "OrderFlow.h"

class QComboBox;
class QLabel;
class QPushButton;
class TDataGrid;
class TDateRangeBar;
class TPagingBar;
struct TPagedQuery;

/// What a list offers on its chosen orders.
enum class TOrderAction {
    Review,     ///< 审核通过: each chosen 待审核 order becomes 已审核
    Ship,       ///< 发货: each chosen 已审核 order, with carrier and tracking number, becomes 已发货
    UndoShip,   ///< 撤销发货: each chosen 已发货 order back to 已审核; offered while the filter shows 已发货
    Cancel,     ///< 取消订单: each chosen 待审核 / 已审核 order, with a reason, becomes 已取消
    Return,     ///< 登记退货: returned lines and refund of the one chosen 已发货 / 已退货 order
    Import,     ///< 导入订单: orders of a shop from a platform's export file (CSV or XLSX)
};

class TfrmTradeList : public QWidget
{
    Q_OBJECT
public:
    /// A list offering Review, Ship or Return is a work queue: it shows every waiting order,
    /// however old. Lists with an action on several orders let several rows be chosen.
    TfrmTradeList(const QString &defaultStatus, QVector<TOrderAction> actions, QWidget *parent = nullptr);

    /// Reads the current page and the totals; false when the server refused (message shown).
    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TChosenOrder
    {
        qint64 TradeID = 0;
        QString Tid;
        QString Status;
    };
    /// One statement for the order (its index among those sent); the rows it changed.
    using TOrderStatement = std::function<qint64(const TChosenOrder &order, int index)>;

    TPagedQuery Query() const;
    void AddActionButton(TOrderAction action, QLayout *row);
    /// The chosen rows' orders in statuses, the others as results that say why they were left out;
    /// nothing chosen in statuses: says so and gives none.
    QVector<TChosenOrder> ChosenOrders(const QStringList &statuses, QVector<TOrderResult> &leftOut);

    void Review();
    void Ship();
    void UndoShip();
    void Cancel();
    void RegisterReturn();
    void ImportOrders();
    void OpenDetail(int row);

    /// Sends each order's statement on its own, so that each is done or refused whole, then tells
    /// what was done (status bar) and why the others were not.
    void RunEach(const QVector<TChosenOrder> &orders, QVector<TOrderResult> results, const QString &doneVerb,
        const TOrderStatement &statement);
    /// Tells every order window of the plug-in, this list included, that the orders changed.
    void Announce(const QList<qint64> &tradeIds);

    QVector<TOrderAction> m_actions;
    bool m_stale = false; ///< orders changed while the list was hidden
    TDateRangeBar *m_filter;
    QComboBox *m_status;
    TDataGrid *m_grid;
    QLabel *m_total;
    TPagingBar *m_paging;
    QPushButton *m_undoShip = nullptr;
};
