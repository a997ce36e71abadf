/*
 * Resolves a scanned code to one live article of the session's account in a single query, and
 * words the message for a code that finds none; both trim the code first.
 */
#include "ArticleScan.h"

#include "ModuleCommon.h"

TScannedArticle FindScannedArticle(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A barcode first: a product code may look like another article's barcode, not the other way round.
    auto rows = OpenParamQuery(QStringLiteral("select GoodsID, GoodsCode, GoodsName, case when Barcode = ? then 0 else 1 end as ByCode "
                                              "from G_Goods where UserID = ? and RecFlag = 1 and (Barcode = ? or GoodsCode = ?) "
                                              "order by ByCode, GoodsID"),
                               {trimmed, SessionUserID(), trimmed, trimmed});
    if (rows->IsEmpty())
        return {};
    // Only the first row counts: if 123 is article 9's barcode and article 4's product code,
    // ByCode puts 9 first.
    return {rows->FieldAsInteger(QStringLiteral("GoodsID")), rows->FieldAsString(QStringLiteral("GoodsCode")),
            rows->FieldAsString(QStringLiteral("GoodsName"))};
}

QString UnknownScanMessage(const QString &code)
{
    return QStringLiteral("没有条码或商品编码为“%1”的商品，单据未改变").arg(code.trimmed());
}
