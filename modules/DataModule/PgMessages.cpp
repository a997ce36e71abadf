/*
 * Turns libpq's English failure text into a message for the operator. The text is folded to one
 * line, then tried against an ordered table of patterns, and the cause found is put above the text
 * itself. A text that fits no pattern keeps a general cause.
 */
#include "PgMessages.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct TCause
{
    const char *pattern;   ///< in libpq's (or the server's) English text, case-insensitive
    QString text;
};

const QList<TCause> &Causes()
{
    // The first match wins, so the order decides: a text with both "timed out" and "connection
    // refused" reports the time-out.
    static const QList<TCause> causes = {
        {"too many connections|remaining connection slots are reserved|connection limit exceeded",
         QStringLiteral("服务器的连接数已满，请稍后再试")},
        {"database \".*\" does not exist", QStringLiteral("服务器上没有设置中的数据库")},
        {"certificate|ssl error|tls|sslmode", QStringLiteral("服务器的安全证书校验失败，或服务器不支持加密连接")},
        {"timeout expired|timed out", QStringLiteral("连接服务器超时：请检查网络，或服务器是否过忙")},
        {"could not translate host name|name or service not known|temporary failure in name resolution",
         QStringLiteral("找不到服务器的地址：请检查服务器名称")},
        {"no route to host|network is unreachable", QStringLiteral("网络不通，无法到达服务器")},
        {"connection refused", QStringLiteral("服务器拒绝连接：服务器没有运行，或端口不对")},
        {"server closed the connection unexpectedly|terminating connection", QStringLiteral("服务器意外断开了连接")},
    };
    return causes;
}

} // namespace

QString PgConnectFailure(const QString &displayName, const QString &libpqMessage)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Folding comes before matching: the patterns hold single spaces, which a line break between
    // two words would defeat.
    const QString detail = QString(libpqMessage).replace(blanks, QStringLiteral(" ")).trimmed();
    QString cause = QStringLiteral("无法连接服务器");
    for (const TCause &candidate : Causes()) {
        const QRegularExpression pattern(QLatin1String(candidate.pattern), QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(detail).hasMatch()) {
            cause = candidate.text;
            break;
        }
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside displayName stays as
    // it is.
    return QStringLiteral("无法连接服务器 %1：%2").arg(displayName, cause) + (detail.isEmpty() ? QString() : u'\n' + detail);
}
