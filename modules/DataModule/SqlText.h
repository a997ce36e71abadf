#pragma once
/// \brief Small text tools for SQL: placeholder numbering and function-call texts.
#include <QString>
#include <QStringList>

/// Rewrites the '?' placeholders of sql to $1, $2, ... (PostgreSQL's form); a '?' inside a quoted
/// literal, a quoted name or a comment stays as it is. count receives the number of placeholders.
QString NumberPlaceholders(const QString &sql, int *count);

/// Counts the '?' placeholders outside quotes and comments.
int CountPlaceholders(const QString &sql);

/// A parsed "Func(Name,arg,...)" text with its arguments already decoded.
struct TFuncCall
{
    QString name;
    QStringList args;

    /// Throws ShellException when the text is not a function call.
    static TFuncCall Parse(const QString &text);
};
