#pragma once
/// \brief A code a barcode scanner typed (it ends with Enter): the article it names.
#include <QString>

struct TScannedArticle
{
    qint64 GoodsId = 0;   ///< 0: no live article of the account has this code
    QString Code;
    QString Name;
};

/// The live article of the session's account whose barcode, or else product code, is code.
/// Throws ShellException when the server refuses.
TScannedArticle FindScannedArticle(const QString &code);

/// What a screen says for a code no article has.
QString UnknownScanMessage(const QString &code);
