/*
 * Shows the articles of G_Goods in a grid, in four modes: purchase in, purchase return, stock
 * warning and an editable catalogue. The constructor builds the controls its mode needs and ends
 * with Reload, which reads the rows; m_quantity exists outside Catalogue and m_scan in the two
 * purchase modes, so code using them must stay within those modes. Stock is not updated directly
 * here: Scan chooses an article and a quantity, and MoveStock inserts the journal row. Catalogue
 * edits go through SaveCell and new articles through AddGoods, both ending in WriteGoods.
 */
#include "GoodsForm.h"

#include "ArticleScan.h"
#include "GoodsImport.h"
#include "ModuleCommon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Writes a row of G_Goods; a product code another operator took meanwhile (the server's unique
// index G_Goods_Code, which the check before the write could not see) is said as such.
void WriteGoods(const QString &sql, const QVariantList &params, const QString &code)
{
    try {
        ExecParamStatement(sql, params);
    } catch (const ShellException &e) {
        // Two tests because the engines word it differently: PostgreSQL names the violated index,
        // in lower case if it was created unquoted, while SQLite names the table and column.
        if (e.Message().contains(QStringLiteral("g_goods_code"), Qt::CaseInsensitive)
            || e.Message().contains(QStringLiteral("G_Goods.GoodsCode")))
            throw ShellException(QStringLiteral("商品编码已存在：") + code);
        throw;
    }
}

// The catalogue as its export reads it: every live article of the account that the search finds,
// by code, a chunk at a time from the keys of the last.
TWholeFilterRead WholeCatalogue(const QString &search)
{
    const QString text = search.trimmed();
    const QString pattern = LikeContains(text);
    // Params fill the question marks of Filter from left to right: account, search text, then the
    // pattern twice. The filter matches the one in Reload; changing one alone makes the export and
    // the grid disagree. GoodsID follows GoodsCode as a tie-breaker, giving the next chunk a
    // definite place to resume.
    const TPagedQuery query{
        .Columns = QStringLiteral("GoodsID, GoodsCode, GoodsName, Price, Stock, ReorderPoint"),
        .From = QStringLiteral("G_Goods"),
        .Filter = QStringLiteral("UserID = ? and RecFlag = 1 and (? = '' or GoodsCode like ?%1 or GoodsName like ?%1)")
                      .arg(QLatin1String(kLikeEscape)),
        .Params = {SessionUserID(), text.isEmpty() ? QString(QLatin1String("")) : text, pattern, pattern},
        .OrderKeys = {QStringLiteral("GoodsCode"), QStringLiteral("GoodsID")},
        .FilterText = text.isEmpty() ? QString() : QStringLiteral("查找：") + text};
    return {query, TPageRead::Scan::Oldest, {}};
}

} // namespace

// The four columns flagged for Catalogue are the same four that SaveCell accepts, so the two lists
// have to change together. Stock carries no flag because it changes through journal rows.
TfrmGoods::TfrmGoods(Mode mode, QWidget *parent)
    : QWidget(parent), m_mode(mode),
      m_grid(new TDataGrid({{QStringLiteral("GoodsCode"), QStringLiteral("商品编码"), mode == Mode::Catalogue},
                            {QStringLiteral("GoodsName"), QStringLiteral("商品名称"), mode == Mode::Catalogue},
                            {QStringLiteral("Price"), QStringLiteral("单价"), mode == Mode::Catalogue, 2},
                            {QStringLiteral("Stock"), QStringLiteral("库存")},
                            {QStringLiteral("ReorderPoint"), QStringLiteral("预警点"), mode == Mode::Catalogue}},
                           this))
{
    setObjectName(QStringLiteral("TfrmGoods"));
    m_grid->SetEmptyText(mode == Mode::StockWarning ? QStringLiteral("没有低于预警点的商品")
                                                    : QStringLiteral("没有符合条件的商品 — 调整查找条件"));
    auto *bar = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtSearch"));
    m_search->setPlaceholderText(QStringLiteral("编码或名称"));
    m_search->setClearButtonEnabled(true);
    bar->addWidget(new QLabel(QStringLiteral("查找"), this));
    bar->addWidget(m_search);
    auto *query = new QPushButton(QStringLiteral("查询"), this);
    bar->addWidget(query);
    connect(query, &QPushButton::clicked, this, &TfrmGoods::Reload);
    connect(m_search, &QLineEdit::returnPressed, this, &TfrmGoods::Reload);

    if (mode == Mode::StockWarning || mode == Mode::PurchaseIn || mode == Mode::PurchaseReturn) {
        // The box means two things: the warning threshold, starting at 10, or the number of pieces
        // to move, starting at 1. The minimum of 1 keeps a zero quantity out of MoveStock.
        m_quantity = new QSpinBox(this);
        m_quantity->setObjectName(QStringLiteral("spnQuantity"));
        m_quantity->setRange(1, 100000);
        m_quantity->setValue(mode == Mode::StockWarning ? 10 : 1);
        bar->addWidget(new QLabel(mode == Mode::StockWarning ? QStringLiteral("库存低于") : QStringLiteral("数量"), this));
        bar->addWidget(m_quantity);
    }
    // Connected after setValue, so setting the initial 10 does not start a query while the form is
    // still being built.
    if (mode == Mode::StockWarning)
        connect(m_quantity, &QSpinBox::valueChanged, this, &TfrmGoods::Reload);
    if (mode == Mode::PurchaseIn || mode == Mode::PurchaseReturn) {
        // A scanner types the code and Enter: the article is chosen, each further scan of it adds one.
        m_scan = new QLineEdit(this);
        m_scan->setObjectName(QStringLiteral("edtScan"));
        m_scan->setPlaceholderText(QStringLiteral("扫描条码"));
        bar->addWidget(new QLabel(QStringLiteral("扫码"), this));
        bar->addWidget(m_scan);
        connect(m_scan, &QLineEdit::returnPressed, this, [this] {
            const QString code = m_scan->text();
            // Emptied before the lookup, so the next scan starts in a blank field even when this
            // code turns out to be unknown.
            m_scan->clear();
            Scan(code);
        });
    }
    if (mode == Mode::PurchaseIn || mode == Mode::PurchaseReturn) {
        const bool in = mode == Mode::PurchaseIn;
        auto *move = new QPushButton(in ? QStringLiteral("入库") : QStringLiteral("退货出库"), this);
        move->setObjectName(QStringLiteral("btnMoveStock"));
        bar->addWidget(move);
        connect(move, &QPushButton::clicked, this, [this, in] {
            const int row = m_grid->ChosenRow();
            if (row < 0) {
                QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个商品"));
                return;
            }
            // The article's text is read before the Reload below, after which the same row number
            // may belong to another article.
            const QString article = m_grid->Model()->RowValue(row, QStringLiteral("GoodsCode")).toString() + u' '
                + m_grid->Model()->RowValue(row, QStringLiteral("GoodsName")).toString();
            const int quantity = m_quantity->value();
            // The sign carries the direction: 5 pieces are passed as 5 for a purchase and as -5
            // for a return, while the status message shows 5 in both cases.
            if (GuardedServerCall(this, [&] { MoveStock(row, in ? quantity : -quantity); }))
                ShowStatusMessage(this, (in ? QStringLiteral("已入库 %1：%2 件") : QStringLiteral("已退货出库 %1：%2 件")).arg(article).arg(quantity));
            // Runs after a refusal as well, since the stock on screen may be out of date.
            Reload();
        });
    }
    if (mode == Mode::Catalogue) {
        auto *add = new QPushButton(QStringLiteral("新增商品"), this);
        add->setObjectName(QStringLiteral("btnAddGoods"));
        bar->addWidget(add);
        connect(add, &QPushButton::clicked, this, &TfrmGoods::AskAddGoods);
        auto *import = new QPushButton(QStringLiteral("导入"), this);
        import->setObjectName(QStringLiteral("btnImportGoods"));
        bar->addWidget(import);
        connect(import, &QPushButton::clicked, this, [this] {
            TdlgImport dialog(std::make_unique<TGoodsImportSpec>(), this);
            dialog.exec();
            // The result of exec is not looked at: the grid is read again however the dialog was
            // closed.
            Reload();
        });
        m_grid->SetCellCommit([this](int row, const QString &field, const QVariant &value, QString *error) {
            return SaveCell(row, field, value, error);
        });
    }
    bar->addStretch();
    auto *print = new QPushButton(QStringLiteral("打印"), this);
    bar->addWidget(print);
    // The title is read at the click, because the constructor sets none.
    connect(print, &QPushButton::clicked, this, [this] { PrintGrid(this, m_grid, windowTitle()); });
    // The source reads the search box when it is asked for, so text typed but not yet queried
    // already narrows the export.
    if (mode == Mode::Catalogue)
        AddExportButton(this, m_grid, bar, [this] { return WholeFilterSource(WholeCatalogue(m_search->text()), windowTitle()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(m_grid, 1);
    // Has to come last: Reload uses the search box, the grid and, for the stock warning, the
    // quantity box.
    Reload();
}

bool TfrmGoods::Reload()
{
    // If the query throws, SetRows is not reached and the grid keeps its earlier rows.
    return GuardedServerCall(this, [this] {
        const QString text = m_search->text().trimmed();
        const QString pattern = LikeContains(text);   // '%' and '_' typed are searched for as such
        QString sql = QStringLiteral("select GoodsID, GoodsCode, GoodsName, Price, Stock, ReorderPoint from G_Goods "
                                     "where UserID = ? and RecFlag = 1 and (? = '' or GoodsCode like ?%1 or GoodsName like ?%1)")
                          .arg(QLatin1String(kLikeEscape));
        // An empty text, not a null one: a null string would be bound as NULL and match nothing.
        QVariantList params{SessionUserID(), text.isEmpty() ? QString(QLatin1String("")) : text, pattern, pattern};
        // With the threshold at 10, an article without a reorder point is listed at stock 9 but
        // not at 10. One with reorder point 3 and stock 5 is left out, although 5 is below 10.
        if (m_mode == Mode::StockWarning) {
            // An article's own reorder point, else the threshold chosen here.
            sql += QStringLiteral(" and Stock < coalesce(ReorderPoint, ?)");
            // Appended last because its question mark follows the four of the base query.
            params << m_quantity->value();
        }
        sql += m_mode == Mode::StockWarning ? QStringLiteral(" order by Stock, GoodsCode") : QStringLiteral(" order by GoodsCode");
        m_grid->SetRows(*OpenParamQuery(sql, params));
    });
}

// Writes the one edited column of the row's article. Rejected input returns false with the reason
// in error, and a field without a branch returns false with error untouched. A failing server call
// leaves as an exception instead.
bool TfrmGoods::SaveCell(int row, const QString &field, const QVariant &value, QString *error)
{
    const QVariant goodsId = m_grid->Model()->RowValue(row, QStringLiteral("GoodsID"));
    QString column;
    QVariant stored;
    if (field == QLatin1String("GoodsName") || field == QLatin1String("GoodsCode")) {
        const QString text = value.toString().trimmed();
        // The limits equal the lengths AddGoods cuts its input to; here a longer text is refused,
        // not cut.
        const int limit = field == QLatin1String("GoodsName") ? 200 : 50;
        if (text.isEmpty() || text.size() > limit) {
            *error = QStringLiteral("内容不能为空，且不超过 %1 个字符").arg(limit);
            return false;
        }
        // Passing the article's own id lets its present code be entered again without counting as
        // a duplicate.
        if (field == QLatin1String("GoodsCode") && CodeTaken(text, goodsId)) {
            *error = QStringLiteral("商品编码已存在：") + text;
            return false;
        }
        column = field;
        stored = text;
    } else if (field == QLatin1String("Price")) {
        bool ok = false;
        const double price = value.toString().toDouble(&ok);
        if (!ok || price < 0) {
            *error = QStringLiteral("单价必须是不小于 0 的数字");
            return false;
        }
        column = field;
        stored = price;
    } else if (field == QLatin1String("ReorderPoint")) {
        // Empty: the stock warning's own threshold applies.
        const QString text = value.toString().trimmed();
        // Starts true because an empty text skips toInt, the only call that could clear it.
        bool ok = true;
        const int point = text.isEmpty() ? 0 : text.toInt(&ok);
        if (!ok || point < 0) {
            *error = QStringLiteral("预警点必须是不小于 0 的整数，或留空");
            return false;
        }
        column = field;
        // Empty and 0 differ: empty is stored as NULL and falls back to the threshold, while 0 is
        // a reorder point of its own, which a stock of 0 does not fall below.
        stored = text.isEmpty() ? QVariant() : QVariant(point);
    } else {
        return false;
    }
    // column is one of the four names above, never the user's text.
    WriteGoods(QStringLiteral("update G_Goods set %1 = ? where GoodsID = ? and UserID = ?").arg(column), {stored, goodsId, SessionUserID()},
               stored.toString());
    return true;
}

// Reports refused input by throwing ShellException, so callers wrap it as AskAddGoods does. A
// negative price is stored as 0.
void TfrmGoods::AddGoods(const QString &code, const QString &name, double price)
{
    if (code.trimmed().isEmpty() || name.trimmed().isEmpty())
        throw ShellException(QStringLiteral("商品编码和名称不能为空"));
    if (CodeTaken(code.trimmed()))
        throw ShellException(QStringLiteral("商品编码已存在：") + code.trimmed());
    // A new article starts with no stock: it comes in through the journal.
    WriteGoods(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, RecFlag) values (?, ?, ?, ?, 1)"),
               {SessionUserID(), code.trimmed().left(50), name.trimmed().left(200), qMax(0.0, price)}, code.trimmed());
}

// An invalid exceptGoodsId is replaced by 0, which excludes no article; bound as NULL, the
// comparison would never be true and every code would seem free. Only live articles count here.
bool TfrmGoods::CodeTaken(const QString &code, const QVariant &exceptGoodsId) const
{
    // The server's unique index stands behind this check; asking first gives the operator the plain reason.
    return !OpenParamQuery(QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = ? and RecFlag = 1 and GoodsID <> ?"),
                           {SessionUserID(), code, exceptGoodsId.isValid() ? exceptGoodsId : QVariant(qint64(0))})
                ->IsEmpty();
}

// A positive quantity is recorded as a purchase and a negative one as a return. The row must be
// valid, which the button's handler checks first, and refreshing the grid is left to the caller.
void TfrmGoods::MoveStock(int row, int quantity)
{
    const QVariant goodsId = m_grid->Model()->RowValue(row, QStringLiteral("GoodsID"));
    // The server moves the stock with the journal row, under the article's lock: two operators
    // cannot take it below zero together, and a refusal names the article.
    ExecParamStatement(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Operator) values (?, ?, ?, ?, ?)"),
                       {SessionUserID(), goodsId, quantity, quantity > 0 ? QStringLiteral("采购入库") : QStringLiteral("采购退货"),
                        SessionOperatorName()});
}

// Only prepares a move: it selects the article's row and sets the quantity, and nothing is written
// until the stock button is pressed. Returns true only when a row was selected.
bool TfrmGoods::Scan(const QString &code)
{
    TScannedArticle article;
    if (!GuardedServerCall(this, [&] { article = FindScannedArticle(code); }))
        return false;
    if (article.GoodsId == 0) {
        QApplication::beep();
        QMessageBox::information(this, QStringLiteral("提示"), UnknownScanMessage(code));
        return false;
    }
    const auto rowOf = [this](qint64 goodsId) {
        for (int row = 0; row < m_grid->Model()->rowCount(); ++row) {
            if (m_grid->Model()->RowValue(row, QStringLiteral("GoodsID")).toLongLong() == goodsId)
                return row;
        }
        return -1;
    };
    int row = rowOf(article.GoodsId);
    if (row < 0) {   // filtered out by the search: show every article again
        m_search->clear();
        Reload();
        // Reload replaced the rows, so the article has to be looked up again.
        row = rowOf(article.GoodsId);
    }
    // Still missing when the reload failed or the article ceased to be live after the lookup.
    if (row < 0)
        return false;
    // Compared before selectRow, which would make it true every time. With another article chosen,
    // three scans of one code give 1, 2 and 3; a scan of a different article then starts at 1
    // again.
    const bool same = m_grid->ChosenRow() == row;
    m_grid->View()->selectRow(row);
    m_quantity->setValue(same ? m_quantity->value() + 1 : 1);
    return true;
}

// Cancelling any of the three prompts ends it with nothing written. Blank texts are not caught
// between prompts; AddGoods refuses them after the last one.
void TfrmGoods::AskAddGoods()
{
    bool ok = false;
    const QString code = QInputDialog::getText(this, QStringLiteral("新增商品"), QStringLiteral("商品编码"), QLineEdit::Normal, {}, &ok);
    if (!ok)
        return;
    const QString name = QInputDialog::getText(this, QStringLiteral("新增商品"), QStringLiteral("商品名称"), QLineEdit::Normal, {}, &ok);
    if (!ok)
        return;
    const double price = QInputDialog::getDouble(this, QStringLiteral("新增商品"), QStringLiteral("单价"), 0, 0, 1e9, 2, &ok);
    if (ok && GuardedServerCall(this, [&] { AddGoods(code, name, price); }))
        Reload();
}
