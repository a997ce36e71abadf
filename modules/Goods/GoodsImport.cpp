/*
 * Turns the rows of a product file into inserts and updates of G_Goods for the session's account.
 * Prepare comes first: it empties the state of an earlier run and loads the known codes. CheckRow
 * then reports each row's problems, AddRow keeps a row in memory, and Write sends the kept rows to
 * the server. Write does not validate again, so it relies on rows that passed CheckRow and on the
 * code map from Prepare.
 */
#include "GoodsImport.h"

#include "ModuleCommon.h"

#include <cmath>

namespace {

// Drops thousands commas, currency signs and spaces before parsing, so "¥1,299.50" gives 1299.5.
// Empty text fails to parse and returns false, which Write uses to tell a cell that was left
// empty. On false, value must not be used.
bool ParseAmount(const QString &text, double *value)
{
    QString plain = text.trimmed();
    plain.remove(u',').remove(u'¥').remove(u'￥').remove(u' ');
    bool ok = false;
    *value = plain.toDouble(&ok);
    return ok && std::isfinite(*value) && *value >= 0 && *value <= 1e9;
}

// Rounds to whole cents and keeps two decimals: 12.999 becomes 1300 cents and then "13.00". The
// 1e9 limit in ParseAmount keeps the cents well inside the range of llround.
QString Money(double amount)
{
    return QString::number(std::llround(amount * 100) / 100.0, 'f', 2);
}

} // namespace

// The entries stand in the order of enum Field, by which CheckRow and Write index the values. A
// new column needs the same position in both.
QVector<TImportField> TGoodsImportSpec::Fields() const
{
    return {
        {QStringLiteral("商品编码"), true, {QStringLiteral("商品编码"), QStringLiteral("商家编码"), QStringLiteral("编码"), QStringLiteral("SKU")}},
        {QStringLiteral("商品名称"), true, {QStringLiteral("商品名称"), QStringLiteral("名称"), QStringLiteral("宝贝标题"), QStringLiteral("商品标题")}},
        {QStringLiteral("单价"), false, {QStringLiteral("单价"), QStringLiteral("售价"), QStringLiteral("价格")}},
        {QStringLiteral("成本"), false, {QStringLiteral("成本"), QStringLiteral("成本价"), QStringLiteral("进价")}},
        {QStringLiteral("条码"), false, {QStringLiteral("条码"), QStringLiteral("条形码"), QStringLiteral("商品条码")}},
        {QStringLiteral("预警点"), false, {QStringLiteral("预警点"), QStringLiteral("库存预警"), QStringLiteral("安全库存")}},
    };
}

QString TGoodsImportSpec::MappingKey() const
{
    return QStringLiteral("GoodsImportColumns/%1").arg(SessionUserID());
}

// All three containers are cleared, otherwise a second run would report repeats against the
// previous file and write its rows again.
void TGoodsImportSpec::Prepare()
{
    m_goodsByCode.clear();
    m_rowOfCode.clear();
    m_rows.clear();
    // Codes of rows with another RecFlag are not loaded, so Write treats them as new and inserts
    // them.
    auto goods = OpenParamQuery(QStringLiteral("select GoodsID, GoodsCode from G_Goods where UserID = ? and RecFlag = 1"), {SessionUserID()});
    for (; !goods->Eof(); goods->Next())
        m_goodsByCode.insert(goods->FieldAsString(QStringLiteral("GoodsCode")), goods->FieldAsInteger(QStringLiteral("GoodsID")));
}

// Appends every problem it finds instead of stopping at the first, so one row can be reported for
// several fields.
void TGoodsImportSpec::CheckRow(qint64 row, const QStringList &values, QList<TImportProblem> *problems)
{
    const auto problem = [&](int field, const QString &message) { problems->append({row, field, message}); };
    const QString &code = values.at(Code);
    // The row number is compared too, so checking the same row twice does not report it as a
    // repeat of itself.
    if (code.isEmpty() || code.size() > 50)
        problem(Code, QStringLiteral("商品编码不能为空，且不超过 50 个字符"));
    else if (const auto first = m_rowOfCode.constFind(code); first != m_rowOfCode.cend() && first.value() != row)
        problem(Code, QStringLiteral("与第 %1 行的商品编码相同").arg(first.value()));
    else
        m_rowOfCode.insert(code, row);
    if (values.at(Name).isEmpty() || values.at(Name).size() > 200)
        problem(Name, QStringLiteral("商品名称不能为空，且不超过 200 个字符"));
    double number = 0;
    for (const int field : {int(Price), int(Cost)}) {
        if (!values.at(field).isEmpty() && !ParseAmount(values.at(field), &number))
            problem(field, QStringLiteral("须为不小于 0 的数字：") + values.at(field));
    }
    if (values.at(Barcode).size() > 50)
        problem(Barcode, QStringLiteral("条码不超过 50 个字符"));
    bool ok = true;
    // toInt also fails on empty text, so ok counts only when the cell holds something. Separators
    // are not stripped here: "1,000" is refused, unlike in a price.
    const int point = values.at(ReorderPoint).toInt(&ok);
    if (!values.at(ReorderPoint).isEmpty() && (!ok || point < 0))
        problem(ReorderPoint, QStringLiteral("预警点须为不小于 0 的整数：") + values.at(ReorderPoint));
}

void TGoodsImportSpec::AddRow(qint64, const QStringList &values)
{
    m_rows.append(values);
}

// Sends one statement per row. An exception is not caught here and ends the import at that row.
QString TGoodsImportSpec::Write(const std::function<void(qint64, qint64)> &progress)
{
    qint64 added = 0, updated = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i % 200 == 0)
            progress(i, m_rows.size());
        const QStringList &values = m_rows.at(i);
        double price = 0, cost = 0;
        // After CheckRow, false can only mean an empty cell, not a bad number.
        const bool hasPrice = ParseAmount(values.at(Price), &price);
        const bool hasCost = ParseAmount(values.at(Cost), &cost);
        const QVariant barcode = values.at(Barcode).isEmpty() ? QVariant() : QVariant(values.at(Barcode));
        const QVariant point = values.at(ReorderPoint).isEmpty() ? QVariant() : QVariant(values.at(ReorderPoint).toInt());
        const auto known = m_goodsByCode.constFind(values.at(Code));
        // The map is not extended after an insert. That works because CheckRow refuses a code that
        // appears twice in the file.
        if (known == m_goodsByCode.cend()) {
            ExecParamStatement(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Cost, Barcode, ReorderPoint, RecFlag) "
                                              "values (?, ?, ?, ?, ?, ?, ?, 1)"),
                               {SessionUserID(), values.at(Code), values.at(Name), Money(hasPrice ? price : 0),
                                hasCost ? QVariant(Money(cost)) : QVariant(), barcode, point});
            ++added;
            continue;
        }
        // A column the file leaves empty keeps what the article has.
        ExecParamStatement(QStringLiteral("update G_Goods set GoodsName = ?, Price = coalesce(?, Price), Cost = coalesce(?, Cost), "
                                          "Barcode = coalesce(?, Barcode), ReorderPoint = coalesce(?, ReorderPoint) "
                                          "where GoodsID = ? and UserID = ?"),
                           {values.at(Name), hasPrice ? QVariant(Money(price)) : QVariant(), hasCost ? QVariant(Money(cost)) : QVariant(),
                            barcode, point, known.value(), SessionUserID()});
        ++updated;
    }
    // The loop reports at multiples of 200, so 450 rows give 0, 200 and 400; this call brings the
    // progress to 450.
    progress(m_rows.size(), m_rows.size());
    return QStringLiteral("商品资料导入完成：新增 %1 个，更新 %2 个").arg(added).arg(updated);
}
