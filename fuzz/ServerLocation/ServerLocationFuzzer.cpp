// The server setting (TServerLocation::Parse). Properties: only ShellException escapes; a setting
// in which libpq's own parser finds a password or SSL key password, at the top or in a dbname that
// is itself a connection string or URI (read again, level by level), is refused, and the error
// does not hold the secret; an accepted PostgreSQL location holds no such secret at any level, so
// nothing shown from it can.
#include "ServerLocation.h"
#include "ShellException.h"

#include <libpq-fe.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct ConnInfoFree { void operator()(PQconninfoOption *options) const noexcept { PQconninfoFree(options); } };

// The first non-empty password / sslpassword libpq finds in text or its nested dbname texts.
QString FindSecret(const QByteArray &text, int depth)
{
    if (depth > 20)
        return {};
    std::unique_ptr<PQconninfoOption, ConnInfoFree> options(PQconninfoParse(text.constData(), nullptr));
    if (!options)
        return {};
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QByteArray keyword(o->keyword);
        const QByteArray value(o->val);
        if (keyword == "password" || keyword == "sslpassword")
            return QString::fromUtf8(value);
        if (keyword == "dbname" && (value.contains('=') || value.startsWith("postgresql://") || value.startsWith("postgres://"))) {
            const QString nested = FindSecret(value, depth + 1);
            if (!nested.isEmpty())
                return nested;
        }
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.contains('\0'))
        return 0;   // the setting comes from a text file or the environment: no NUL there
    const QString uri = QString::fromUtf8(bytes);
    const QString secret = FindSecret(uri.trimmed().toUtf8(), 0);
    try {
        const TServerLocation location = TServerLocation::Parse(uri, QStringLiteral("/opt/varnholt"));
        if (!secret.isEmpty())
            abort();   // a password accepted
        if (location.kind == TServerLocation::Kind::PostgreSql
            && !FindSecret(location.pgConnInfo.toUtf8(), 0).isEmpty())
            abort();
    } catch (const ShellException &e) {
        if (!secret.isEmpty() && e.Message().contains(secret)) {
            // The fixed texts of the refusals: a secret that is a piece of one is no echo.
            static const QStringList fixed{
                QStringLiteral("服务器地址中不能写密码：请把密码放在 ~/.pgpass、连接服务文件或环境变量 PGPASSWORD 中"),
                QStringLiteral("服务器地址无效：dbname 嵌套过深"),
                QStringLiteral("不支持的服务器地址（应以 sqlite: 或 postgresql:// 开头）")};
            bool piece = false;
            for (const QString &text : fixed)
                piece = piece || (text.contains(secret) && e.Message() == text);
            if (!piece)
                abort();   // the secret echoed
        }
    }
    return 0;
}
