// PostgreSQL through libpq: the connection, its failures and its re-opening.
#include "PgConnection.h"

#include "PgAuthentication.h"
#include "PgMessages.h"
#include "PgValues.h"
#include "ServerSchema.h"
#include "SqlText.h"

#include "ColumnTexts.h"
#include "DataModuleIntf.h"
#include "DataSet.h"
#include "ShellException.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <libpq-fe.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct PgConnCloser { void operator()(PGconn *conn) const noexcept { PQfinish(conn); } };
struct PgResultClear { void operator()(PGresult *result) const noexcept { PQclear(result); } };
using PgConnHandle = std::unique_ptr<PGconn, PgConnCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultClear>;
struct PgFree { void operator()(char *text) const noexcept { PQfreemem(text); } };

QString ConnectionError(PGconn *conn) { return QString::fromUtf8(PQerrorMessage(conn)).trimmed(); }

// The server's own message: the primary text without the "ERROR:" prefix.
QString ResultError(const PGresult *result, PGconn *conn)
{
    if (result) {
        if (const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            return QString::fromUtf8(primary);
        const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        if (!message.isEmpty())
            return message;
    }
    return ConnectionError(conn);
}

bool HasState(const PGresult *result, const char *sqlState)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state && qstrcmp(state, sqlState) == 0;
}

// A statement stopped by a cancel request or by statement_timeout (both 57014).
bool Cancelled(const PGresult *result) { return HasState(result, "57014"); }

// A lock that was not granted in time, or a statement cut off by statement_timeout.
bool TimedOut(const PGresult *result) { return Cancelled(result) || HasState(result, "55P03"); }

// The text of a failed statement: a few failures get a message of their own, every other one is
// the server's message behind the database-error prefix. 42501: a grant, a row-level policy or
// the server's check of the operator's rights refused the statement; the operator is told it is
// about rights, in the server's own words. P0001: a business rule refused it, in its own words.
QString Failure(const PGresult *result, PGconn *conn, int timeoutSeconds)
{
    if (TimedOut(result))
        return RequestTimeoutMessage(timeoutSeconds);
    if (HasState(result, "42501"))
        return QStringLiteral("没有执行此操作的权限：") + ResultError(result, conn);
    // The server's business rules refuse in words meant for the operator (RAISE EXCEPTION).
    if (HasState(result, "P0001"))
        return ResultError(result, conn);
    return DatabaseErrorMessage(ResultError(result, conn));
}

bool Succeeded(const PGresult *result)
{
    if (!result)
        return false;
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

class TPgConnection final : public TServerConnection
{
public:
    TPgConnection(QString connInfo, QString displayName, int timeoutSeconds, QByteArray user = {}, QByteArray password = {},
                  bool ofRunningSession = false)
        : m_connInfo(std::move(connInfo)), m_displayName(std::move(displayName)), m_timeoutSeconds(timeoutSeconds),
          m_user(std::move(user)), m_password(std::move(password)), m_ofRunningSession(ofRunningSession) {}
    ~TPgConnection() override
    {
        m_password.fill('\0');
        SetCancel(nullptr);
    }

    TServerLocation::Kind Kind() const override { return TServerLocation::Kind::PostgreSql; }

    std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params) override
    {
        const PgResult result = Run(sql, params);
        const int columns = PQnfields(result.get());
        const int rowCount = PQntuples(result.get());
        QStringList names;
        std::vector<Oid> types(columns);
        names.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // PostgreSQL folds names to lower case: give back the schema's spelling.
            names.append(SchemaColumnName(QString::fromUtf8(PQfname(result.get(), c))));
            types[c] = PQftype(result.get(), c);
        }
        std::vector<TColumnTexts> texts(columns);
        QVector<TDataSet::Row> rows;
        rows.reserve(rowCount);
        for (int r = 0; r < rowCount; ++r) {
            TDataSet::Row row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                row.emplace_back(PgCellValue(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c),
                                             PQgetisnull(result.get(), r, c), types[c], texts[c]));
            }
            rows.append(std::move(row));
        }
        return std::make_unique<TDataSet>(names, std::move(rows));
    }

    qint64 Execute(const QString &sql, const QVariantList &params) override
    {
        const PgResult result = Run(sql, params);
        const char *changed = PQcmdTuples(result.get());
        return changed && *changed ? QByteArray(changed).toLongLong() : 0;
    }

    QString BeginStatement() const override { return QStringLiteral("begin"); }
    QString NowExpression() const override { return QStringLiteral("localtimestamp(0)"); }

    QString ColumnType(const QString &placeholder) const override
    {
        if (placeholder == QLatin1String("AUTOID"))
            return QStringLiteral("serial primary key");
        return QStringLiteral("timestamp without time zone");
    }

    void SyncAutoId(const QString &table, const QString &column) override
    {
        static const QRegularExpression identifier(QStringLiteral("^\\w+$"));
        if (!identifier.match(table).hasMatch() || !identifier.match(column).hasMatch())
            throw ShellException(QStringLiteral("无效的表名或列名：%1.%2").arg(table, column));
        Execute(QStringLiteral("select setval(pg_get_serial_sequence(?, ?), coalesce((select max(%2) from %1), 0) + 1, false)")
                    .arg(table, column),
                {table.toLower(), column.toLower()});
    }

    void SetLoginRole(const QString &role, const std::string &password, const QString &memberOf) override
    {
        const bool exists = !Query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {role})->IsEmpty();
        Execute(QStringLiteral("%1 role %2 login password %3")
                    .arg(exists ? QStringLiteral("alter") : QStringLiteral("create"), QuotedIdentifier(role),
                         PgQuotedVerifier(Connection(), password, role)),
                {});
        Execute(QStringLiteral("grant %1 to %2").arg(QuotedIdentifier(memberOf), QuotedIdentifier(role)), {});
    }

    void RenameRole(const QString &from, const QString &to) override
    {
        Execute(QStringLiteral("alter role %1 rename to %2").arg(QuotedIdentifier(from), QuotedIdentifier(to)), {});
    }

    std::unique_ptr<TServerConnection> Twin() override
    {
        // Once connected, only libpq holds the password (ours was wiped): take it from there.
        QByteArray password = m_conn ? PgConnInfoValue(m_conn.get(), "password") : m_password;
        auto twin = std::make_unique<TPgConnection>(m_connInfo, m_displayName, m_timeoutSeconds, m_user, password,
                                                    m_ofRunningSession || m_conn);
        password.fill('\0');
        return twin;
    }

    void Interrupt() override
    {
        const std::lock_guard lock(m_cancelMutex);
        if (m_cancel) {
            // Marked before it is sent, so that the statement it stops finds the mark to clear.
            m_cancelPending = true;
            char error[256];
            PQcancel(m_cancel, error, int(sizeof error));
        }
    }

    bool Reusable() override
    {
        // A cancel that stopped no statement may still be on its way (through a pooler it is
        // passed on later) and would stop the next user's statement.
        if (m_cancelPending)
            return false;
        if (!m_conn)
            return true;
        return PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE && !ClosedWhileIdle(m_conn.get());
    }

    void SetOwnPassword(const std::string &password) override
    {
        const QString role = Query(QStringLiteral("select current_user as RoleName"), {})->FieldAsString(QStringLiteral("RoleName"));
        Execute(QStringLiteral("alter role current_user password %1").arg(PgQuotedVerifier(Connection(), password, role)), {});
    }

    QString PasswordVerifier(const std::string &password) override
    {
        return PgVerifier(Connection(), password);
    }

private:
    // DDL takes no parameters: names and verifiers go in through libpq's own quoting.
    QString QuotedIdentifier(const QString &name)
    {
        const QByteArray utf8 = name.toUtf8();
        const std::unique_ptr<char, PgFree> quoted(PQescapeIdentifier(Connection(), utf8.constData(), size_t(utf8.size())));
        if (!quoted)
            throw ShellException(DatabaseErrorMessage(ConnectionError(Connection())));
        return QString::fromUtf8(quoted.get());
    }

    PgResult Run(const QString &sql, const QVariantList &params)
    {
        int placeholders = 0;
        const QByteArray text = NumberPlaceholders(sql, &placeholders).toUtf8();
        if (placeholders != params.size())
            throw ShellException(QStringLiteral("SQL 语句需要 %1 个参数，实际提供 %2 个").arg(placeholders).arg(params.size()));
        const TPgParams bound(params);
        PGconn *conn = Connection();
        const bool idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
        if (idle && ClosedWhileIdle(conn)) {
            Reopen();   // nothing was sent yet: the statement runs once on the new connection
            conn = m_conn.get();
        }
        PgResult result(Exec(conn, text, bound));
        if (Cancelled(result.get()))
            m_cancelPending = false;   // a cancel sent meanwhile has been spent on this statement
        if (Succeeded(result.get()))
            return result;
        if (result && PQresultStatus(result.get()) == PGRES_EMPTY_QUERY)
            throw ShellException(QStringLiteral("空的 SQL 语句"));   // as the embedded server says
        if (PQstatus(conn) != CONNECTION_BAD)
            throw ShellException(Failure(result.get(), conn, m_timeoutSeconds));
        // The connection broke while the statement was under way: open it again. An open
        // transaction is lost with its connection and the caller must know. A change may or may
        // not have been committed before the break, so it is not sent again (it could count
        // twice): the operator gets the reconnection message and checks. A read is repeated.
        const QString lost = DatabaseErrorMessage(ResultError(result.get(), conn));
        Reopen();
        if (!idle)
            throw ShellException(lost);
        if (!IsPlainRead(text))
            throw ShellException(kReconnectFailedMessage);
        result.reset(Exec(conn, text, bound));
        if (!Succeeded(result.get()))
            throw ShellException(Failure(result.get(), conn, m_timeoutSeconds));
        return result;
    }

    // A server that ended an idle connection (restart, fail-over, idle limit) has said so, or
    // closed the socket, before the next statement: read what is waiting without blocking.
    static bool ClosedWhileIdle(PGconn *conn)
    {
        for (int read = 0; read < 2 && PQstatus(conn) == CONNECTION_OK; ++read) {
            if (!PQconsumeInput(conn))
                break;
        }
        return PQstatus(conn) == CONNECTION_BAD;
    }

    // A single select: safe to send again after the connection broke under it.
    static bool IsPlainRead(const QByteArray &text)
    {
        const QByteArray head = text.trimmed().left(7).toLower();
        return head.startsWith("select") && (head.size() == 6 || !std::isalnum(static_cast<unsigned char>(head.at(6))))
            && !text.contains(';');
    }

    static PGresult *Exec(PGconn *conn, const QByteArray &text, const TPgParams &bound)
    {
        return PQexecParams(conn, text.constData(), bound.Count(), nullptr, bound.Values(), bound.Lengths(),
                            bound.Formats(), 0);
    }

    // Connects on first use; a connection lost since the last statement is re-opened here.
    PGconn *Connection()
    {
        if (m_conn && PQstatus(m_conn.get()) == CONNECTION_BAD)
            Reopen();
        if (m_conn)
            return m_conn.get();
        const QByteArray dbname = m_connInfo.toUtf8();
        QElapsedTimer clock;
        clock.start();
        PgConnHandle conn = Open(dbname, StartupOptions(true));
        if (PQstatus(conn.get()) != CONNECTION_OK && RefusedTimeZone(conn.get())) {
            clock.start();
            conn = Open(dbname, StartupOptions(false));   // a zone the server does not know: keep its own
        }
        if (!m_user.isEmpty() && PQstatus(conn.get()) != CONNECTION_OK && PgRefusedLogin(conn.get(), clock.elapsed()))
            throw TLoginRefused(QStringLiteral("服务器拒绝了登录"));
        // Once the session has been connected, a server that cannot be reached is the lost
        // connection the reconnection message is for (it closes by itself), not a set-up fault.
        if (PQstatus(conn.get()) != CONNECTION_OK)
            throw ShellException(m_ofRunningSession ? kReconnectFailedMessage
                                                    : PgConnectFailure(m_displayName, ConnectionError(conn.get())));
        // libpq prints the server's notices ("... already exists, skipping") to stderr by default;
        // they are no failures and not for an operator's or administrator's eyes.
        PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
        m_conn = std::move(conn);
        SetCancel(PQgetCancel(m_conn.get()));
        m_password.fill('\0');   // libpq keeps its own copy for reconnecting
        return m_conn.get();
    }

    PgConnHandle Open(const QByteArray &dbname, const QByteArray &options) const
    {
        // Defaults come before dbname so that the same settings in the URI win.
        // An operator's login comes after dbname, so it overrides a user of the URI.
        const char *keywords[] = {"connect_timeout", "keepalives", "keepalives_idle", "client_encoding",
                                  "application_name", "options", "dbname", m_user.isEmpty() ? nullptr : "user",
                                  "password", nullptr};
        const char *values[] = {"5", "1", "30", "UTF8", "VarnholtOL", options.constData(), dbname.constData(),
                                m_user.constData(), m_password.constData(), nullptr};
        RequireProtectedPassword(keywords, values);   // nothing is sent before this check
        PgConnHandle conn(PQconnectdbParams(keywords, values, 1));
        if (!conn)
            throw ShellException(QStringLiteral("无法连接服务器 %1").arg(m_displayName));
        return conn;
    }

    // Every setting of the session goes in with the start-up packet, so a re-opened connection
    // (PQreset keeps the parameters) and a pooler that hands each transaction to another server
    // session need nothing sent afterwards. A pooler that does not pass "options" on takes these
    // values from its own configuration instead. The time zone is this machine's, so that times
    // stamped by the server read in local wall time.
    QByteArray StartupOptions(bool withTimeZone) const
    {
        const QByteArray limit = QByteArray::number(qint64(m_timeoutSeconds) * 1000);
        QByteArray options = "-c DateStyle=ISO,YMD -c standard_conforming_strings=on -c statement_timeout=" + limit
            + " -c lock_timeout=" + limit;
        static const QRegularExpression zoneName(QStringLiteral("^[A-Za-z0-9_+./-]+$"));
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (withTimeZone && zoneName.match(QString::fromLatin1(zone)).hasMatch())
            options += " -c TimeZone=" + zone;
        return options;
    }

    static bool RefusedTimeZone(PGconn *conn)
    {
        return QByteArray(PQerrorMessage(conn)).contains("\"TimeZone\"");
    }

    void Reopen()
    {
        PQreset(m_conn.get());
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw ShellException(kReconnectFailedMessage);
        SetCancel(PQgetCancel(m_conn.get()));
        m_cancelPending = false;   // a cancel still on its way names the server session that is gone
    }

    void SetCancel(PGcancel *cancel)
    {
        const std::lock_guard lock(m_cancelMutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = cancel;
    }

    QString m_connInfo;
    QString m_displayName;
    int m_timeoutSeconds;
    QByteArray m_user;
    QByteArray m_password;
    PgConnHandle m_conn;
    bool m_ofRunningSession;   ///< a twin of a connection that was open: the session already runs
    std::mutex m_cancelMutex;
    PGcancel *m_cancel = nullptr;   ///< of m_conn; Interrupt uses it from other threads
    std::atomic<bool> m_cancelPending = false;   ///< a cancel was sent and no statement was stopped by it yet
};

} // namespace

std::unique_ptr<TServerConnection> CreatePgConnection(const TServerLocation &location, int requestTimeoutSeconds)
{
    return std::make_unique<TPgConnection>(location.pgConnInfo, location.displayName, requestTimeoutSeconds);
}

std::unique_ptr<TServerConnection> CreatePgLoginConnection(const TServerLocation &location, int requestTimeoutSeconds,
                                                           const QString &role, const QByteArray &password)
{
    return std::make_unique<TPgConnection>(location.pgConnInfo, location.displayName, requestTimeoutSeconds,
                                           role.toUtf8(), password);
}
