/*
 * Shows the stock of the account's articles in a searchable list and, per article, a window with
 * its stock moves. The list is read whole by one query. OpenJournal reuses the article's window or
 * creates one as a child of the list. The journal leaves reading to its paging bar, which gets its
 * query from Query() and hands each page to the grid through RowsRead.
 */
#include "StockQueryForm.h"

#include "ModuleCommon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// 已占用: the lines of reviewed orders, which shipping will take out of stock.
const QString kStockSql = QStringLiteral(
    "select g.GoodsID, g.GoodsCode, g.GoodsName, g.Stock, coalesce(r.Qty, 0) as Reserved, "
    "g.Stock - coalesce(r.Qty, 0) as Available, g.ReorderPoint "
    "from G_Goods g left join (select i.GoodsID, sum(i.Qty) as Qty from G_TradeList t "
    "join G_TradeItem i on i.TradeID = t.TradeID "
    "where t.UserID = ? and t.RecFlag = 1 and t.Status = '已审核' and i.GoodsID is not null group by i.GoodsID) r "
    "on r.GoodsID = g.GoodsID "
    "where g.UserID = ? and g.RecFlag = 1 and (? = '' or g.GoodsCode like ?%1 or g.GoodsName like ?%1) "
    "order by g.GoodsCode");

} // namespace

// Builds the filter bar, grid and buttons, and does the first read last, when everything it uses
// exists.
TfrmStockQuery::TfrmStockQuery(QWidget *parent)
    : QWidget(parent), m_search(new QLineEdit(this)),
      m_grid(new TDataGrid({{QStringLiteral("GoodsCode"), QStringLiteral("商品编码")},
                            {QStringLiteral("GoodsName"), QStringLiteral("商品名称")},
                            {QStringLiteral("Stock"), QStringLiteral("在库")},
                            {QStringLiteral("Reserved"), QStringLiteral("已占用")},
                            {QStringLiteral("Available"), QStringLiteral("可用")},
                            {QStringLiteral("ReorderPoint"), QStringLiteral("预警点")}},
                           this))
{
    setObjectName(QStringLiteral("TfrmStockQuery"));
    m_grid->SetEmptyText(QStringLiteral("没有符合条件的商品 — 调整查找条件"));
    auto *filter = new QWidget(this);
    auto *bar = new QHBoxLayout(filter);
    bar->setContentsMargins(4, 4, 4, 4);
    m_search->setObjectName(QStringLiteral("edtSearch"));
    m_search->setPlaceholderText(QStringLiteral("编码或名称"));
    m_search->setClearButtonEnabled(true);
    auto *query = new QPushButton(QStringLiteral("查询"), filter);
    query->setObjectName(QStringLiteral("btnQuery"));
    bar->addWidget(new QLabel(QStringLiteral("查找"), filter));
    bar->addWidget(m_search);
    bar->addWidget(query);
    bar->addStretch();

    auto *bottom = new QHBoxLayout;
    auto *journal = new QPushButton(QStringLiteral("库存流水"), this);
    journal->setObjectName(QStringLiteral("btnJournal"));
    bottom->addWidget(new QLabel(QStringLiteral("双击商品查看库存流水；已占用为已审核未发货订单的数量"), this), 1);
    bottom->addWidget(journal);
    AddPrintButtons(this, m_grid, bottom);
    // The title is put together when the lambda is called, not here. It takes m_searched and not
    // the search field, so text typed but not yet queried does not appear as the filter of the
    // exported rows.
    AddExportButton(this, m_grid, bottom, [this] {
        const QString filterText = m_searched.isEmpty() ? QString() : QStringLiteral("查找：") + m_searched;
        return GridRowsSource(*m_grid, WholeFilterTitle(windowTitle(), filterText, m_grid->Model()->rowCount(), TDataSet(), {}));
    });
    LayOutListWindow(this, filter, m_grid, bottom);

    connect(query, &QPushButton::clicked, this, &TfrmStockQuery::Reload);
    connect(m_search, &QLineEdit::returnPressed, this, &TfrmStockQuery::Reload);
    connect(m_grid, &TDataGrid::RowActivated, this, &TfrmStockQuery::OpenJournal);
    // OpenJournal returns null when the chosen row gives no article, which leads to the hint.
    connect(journal, &QPushButton::clicked, this, [this] {
        if (!OpenJournal(m_grid->ChosenRow()))
            QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个商品"));
    });
    Reload();
}

// Runs kStockSql with the parameters in the order of its placeholders: the account for the orders,
// the account for the articles, the text, then the pattern for code and for name. Empty text makes
// the first condition true and lists every article. An article with 10 in stock and 3 in reviewed
// orders shows 7 available; one without such orders shows 0 reserved.
bool TfrmStockQuery::Reload()
{
    return GuardedServerCall(this, [this] {
        const QString text = m_search->text().trimmed();
        const QString pattern = LikeContains(text);   // '%' and '_' typed are searched for as such
        // An empty text, not a null one: a null string would be bound as NULL and match nothing.
        m_grid->SetRows(*OpenParamQuery(kStockSql.arg(QLatin1String(kLikeEscape)),
                                        {SessionUserID(), SessionUserID(), text.isEmpty() ? QString(QLatin1String("")) : text,
                                         pattern, pattern}));
        // Set after the rows are in the grid, so a failed query leaves it matching the rows still
        // shown.
        m_searched = text;
    });
}

// Keeps to one window per article: an open one is refreshed and brought forward, and a new one
// reads its moves in its constructor.
QWidget *TfrmStockQuery::OpenJournal(int row)
{
    const QVariant goodsId = m_grid->Model()->RowValue(row, QStringLiteral("GoodsID"));
    if (goodsId.isNull())
        return nullptr;
    TfrmStockJournal *journal = nullptr;
    // Journals are created with this window as parent and delete themselves on closing, so the
    // direct children are the place to look for open ones.
    for (TfrmStockJournal *open : findChildren<TfrmStockJournal *>(Qt::FindDirectChildrenOnly))
        if (open->GoodsID() == goodsId)
            journal = open;
    if (journal) {
        journal->Reload();
    } else {
        const QString article = m_grid->Model()->RowValue(row, QStringLiteral("GoodsCode")).toString() + u' '
                                + m_grid->Model()->RowValue(row, QStringLiteral("GoodsName")).toString();
        journal = new TfrmStockJournal(goodsId, article, this);
    }
    journal->show();
    // An already open journal may lie behind other windows, where show() alone would not bring it
    // up.
    journal->raise();
    journal->activateWindow();
    return journal;
}

// Qt::Window makes this a separate window although it has a parent; the parent still owns it and
// destroys it along with itself.
TfrmStockJournal::TfrmStockJournal(QVariant goodsId, const QString &article, QWidget *parent)
    : QWidget(parent, Qt::Window), m_goodsId(std::move(goodsId)),
      m_grid(new TDataGrid({{QStringLiteral("MoveKind"), QStringLiteral("类型")},
                            {QStringLiteral("Qty"), QStringLiteral("数量")},
                            {QStringLiteral("BalanceAfter"), QStringLiteral("结存")},
                            {QStringLiteral("Source"), QStringLiteral("订单号/原因")},
                            {QStringLiteral("Operator"), QStringLiteral("操作员")},
                            {.Field = QStringLiteral("MoveTime"), .Caption = QStringLiteral("时间"), .IsDate = true}},
                           this)),
      m_paging(new TPagingBar(TPagingBar::TLabel::PageAndCount, [this] { return Query(); }, this))
{
    setObjectName(QStringLiteral("TfrmStockJournal"));
    // Without this a closed journal would live on as a hidden child and OpenJournal would find it
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("库存流水（%1）").arg(article.trimmed()));
    resize(760, 520);
    m_paging->SetNewestLast(true);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    AddPrintButtons(this, m_grid, m_paging, bottom);
    AddExportButton(this, m_grid, m_paging, bottom);
    bottom->addWidget(m_paging);
    auto *layout = new QVBoxLayout(this);   // no filter bar: the article is the filter
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    // Connected before the Reload below, so that the first page also reaches the grid.
    connect(m_paging, &TPagingBar::RowsRead, this, [this](const TDataSet &rows) {
        m_grid->SetRows(rows);
        m_grid->View()->scrollToBottom();   // the newest move, where the page ends
    });
    Reload();
}

// Describes the moves of this article for the paging bar. The left join keeps moves that have no
// order, such as counts and losses. Source is the reason, the order number or both: Tid "1001"
// with reason "破损" gives "1001 破损". The cases are needed because joining text with a null by ||
// gives null. MoveID settles the order of moves with the same MoveTime. The count leaves out the
// join, as the filter uses columns of m alone.
TPagedQuery TfrmStockJournal::Query() const
{
    return {.Columns = QStringLiteral("m.MoveID, m.MoveTime, m.MoveKind, m.Qty, m.BalanceAfter, m.Operator, "
                                      "case when t.Tid is null then m.Reason when m.Reason is null then t.Tid "
                                      "else t.Tid || ' ' || m.Reason end as Source"),
            .From = QStringLiteral("G_StockMove m left join G_TradeList t on t.TradeID = m.TradeID and t.UserID = m.UserID"),
            .Filter = QStringLiteral("m.UserID = ? and m.GoodsID = ?"),
            .Params = {SessionUserID(), m_goodsId},
            .OrderKeys = {QStringLiteral("m.MoveTime"), QStringLiteral("m.MoveID")},
            .CountFrom = QStringLiteral("G_StockMove m")};
}

// Returns just the success of the read; the rows themselves arrive through RowsRead.
bool TfrmStockJournal::Reload()
{
    return m_paging->Requery();
}
