#pragma once
/// \brief Small text tools for SQL: placeholder numbering and function-call texts.
#include <QString>
#include <QStringList>

/// Throws ShellException when sql holds a NUL character: the engines would silently drop the text
/// after it.
void CheckStatementText(const QString &sql);

/// Rewrites the '?' placeholders of sql to $1, $2, ... (PostgreSQL's form); a '?' inside a quoted
/// literal (also E'...' with backslash escapes and $tag$...$tag$), a quoted name or a comment
/// (block comments nest) stays as it is, and so does every other character. count receives the
/// number of placeholders. Throws ShellException for a text CheckStatementText refuses.
QString NumberPlaceholders(const QString &sql, int *count);

/// The statements of a script, split at each ';' that stands outside literals, quoted names,
/// comments and dollar quotes. Comments outside quotes are left out; statements are trimmed and
/// empty ones dropped. Throws ShellException for a text CheckStatementText refuses.
QStringList SplitStatements(const QString &script);

/// A parsed "Func(Name,arg,...)" text with its arguments already decoded.
struct TFuncCall
{
    QString name;
    QStringList args;

    /// Throws ShellException when the text is not a function call.
    static TFuncCall Parse(const QString &text);
};
