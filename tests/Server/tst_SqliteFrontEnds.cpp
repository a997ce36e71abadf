// The two SQLite front ends, the local connection and the embedded server, side by side: a value
// bound through either is stored and read back the same way.
#include "DataSet.h"
#include "LocalConnection.h"
#include "ServerConnection.h"
#include "ShellException.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// What one front end stored for a value and how it reads it back.
struct TStored
{
    QString type;     // typeof()
    QString literal;  // quote(): the stored value as SQL text
    QVariant value;   // the column read back

    // QVariant's own == takes 12 and 12.0 as equal: the type counts here.
    bool operator==(const TStored &other) const
    {
        return type == other.type && literal == other.literal && value.typeId() == other.value.typeId()
               && value == other.value;
    }
};

// Used in failure messages. A whole amount in the money column reads "integer 12 (double 12)":
// stored as an integer, handed back as a double.
QString Describe(const TStored &stored)
{
    return QStringLiteral("%1 %2 (%3 %4)")
        .arg(stored.type, stored.literal, QString::fromLatin1(stored.value.typeName()), stored.value.toString());
}

// The callers empty the table before they insert, so any other count means that a statement did
// not do its work. The braces fill TStored in the order of its members.
TStored FirstRow(TDataSet &rows)
{
    if (rows.RecordCount() != 1)
        throw ShellException(QStringLiteral("%1 rows instead of one").arg(rows.RecordCount()));
    return {rows.FieldAsString(QStringLiteral("t")), rows.FieldAsString(QStringLiteral("q")),
            rows.FieldValue(QStringLiteral("v"))};
}

// FirstRow reads the columns by these aliases. typeof and quote are worked out by SQLite on the
// stored value, so they show what was bound, while v shows what the front end makes of it on
// reading.
const char *const kRead = "select typeof(v) as t, quote(v) as q, v from %1";

} // namespace

// Each row of binding goes through both front ends and is compared with one expectation, so a
// difference between them shows up as a failure of the one that strays. errors does the same for
// the message texts.
class TestSqliteFrontEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void binding_data();
    void binding();
    void errors_data();
    void errors();

private:
    TStored ThroughLocal(const QString &table, const QVariant &value);
    TStored ThroughServer(const QString &table, const QVariant &value);

    // Declared first and so destroyed last: both connections are gone before the folder with their
    // files is removed.
    QTemporaryDir m_dir;
    TLocalConnection m_local;
    std::unique_ptr<TServerConnection> m_server;
};

void TestSqliteFrontEnds::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_local.Open(m_dir.filePath(QStringLiteral("local.db")));
    TServerLocation location;
    // A file of its own, so neither front end sees rows or locks of the other.
    location.sqlitePath = m_dir.filePath(QStringLiteral("server.db"));
    // The file does not exist yet in the new folder, hence CreateEmpty.
    m_server = CreateServerConnection(location, MissingServerFile::CreateEmpty);
    // A column without a type keeps what was bound; a money column converts by its affinity.
    for (const QString &sql : {QStringLiteral("create table plain (v)"), QStringLiteral("create table money (v numeric(12,2))")}) {
        m_local.ExecSQL(sql);
        m_server->Execute(sql);
    }
}

TStored TestSqliteFrontEnds::ThroughLocal(const QString &table, const QVariant &value)
{
    // Clears the row of the previous case, so FirstRow finds exactly the one inserted next.
    m_local.ExecSQL(QStringLiteral("delete from ") + table);
    m_local.ExecSQL(QStringLiteral("insert into %1 (v) values (?)").arg(table), {value});
    // The data set stays alive until the end of the statement, and FirstRow returns its own copy
    // of the values, so nothing points into it afterwards.
    return FirstRow(*m_local.OpenQuery(QString::fromLatin1(kRead).arg(table)));
}

// The same three steps as ThroughLocal with the same SQL; keep them alike, or the comparison no
// longer tests the front ends alone.
TStored TestSqliteFrontEnds::ThroughServer(const QString &table, const QVariant &value)
{
    m_server->Execute(QStringLiteral("delete from ") + table);
    m_server->Execute(QStringLiteral("insert into %1 (v) values (?)").arg(table), {value});
    return FirstRow(*m_server->Query(QString::fromLatin1(kRead).arg(table)));
}

void TestSqliteFrontEnds::binding_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("readBack");

    // An invalid variant, expected for every kind of null input: the type of a null is not kept.
    const QVariant null;
    // The expected literal is decoded as UTF-8 because one row holds Chinese text; the other
    // strings are plain ASCII.
    const auto row = [](const char *name, const char *table, const QVariant &value, const char *type, const char *literal,
                        const QVariant &readBack) {
        QTest::newRow(name) << QString::fromLatin1(table) << value << QString::fromLatin1(type) << QString::fromUtf8(literal)
                            << readBack;
    };
    row("invalid variant", "plain", QVariant(), "null", "NULL", null);
    row("nullptr", "plain", QVariant::fromValue(nullptr), "null", "NULL", null);
    row("null int", "plain", QVariant(QMetaType::fromType<int>()), "null", "NULL", null);
    row("null double", "money", QVariant(QMetaType::fromType<double>()), "null", "NULL", null);
    row("null text", "plain", QVariant(QMetaType::fromType<QString>()), "null", "NULL", null);
    row("null date-time", "plain", QVariant(QMetaType::fromType<QDateTime>()), "null", "NULL", null);
    // The value read back is written as qint64 because TStored compares type ids: a plain 42 would
    // be an int and would not match.
    row("int", "plain", 42, "integer", "42", qint64(42));
    row("negative int", "plain", -7, "integer", "-7", qint64(-7));
    // Above 2147483647, the largest 32-bit int, so a detour through int would change the value.
    row("uint", "plain", 4000000000u, "integer", "4000000000", qint64(4000000000));
    row("qint64 max", "plain", std::numeric_limits<qint64>::max(), "integer", "9223372036854775807",
        std::numeric_limits<qint64>::max());
    row("qint64 min", "plain", std::numeric_limits<qint64>::min(), "integer", "-9223372036854775808",
        std::numeric_limits<qint64>::min());
    // Past qint64 no INTEGER holds it: the exact digits as text, which a numeric column turns into a real.
    row("quint64 max", "plain", std::numeric_limits<quint64>::max(), "text", "'18446744073709551615'",
        QStringLiteral("18446744073709551615"));
    // A double cannot hold all twenty digits; the value read back is the nearest one,
    // 1.8446744073709552e19.
    row("quint64 max, money", "money", std::numeric_limits<quint64>::max(), "real", "1.84467440737095516156e+19",
        1.8446744073709552e19);
    // SQLite has no boolean storage type, so true and false come back as the integers 1 and 0.
    row("bool true", "plain", true, "integer", "1", qint64(1));
    row("bool false", "plain", false, "integer", "0", qint64(0));
    row("double", "plain", 1.5, "real", "1.5", 1.5);
    // Without column affinity a whole double stays a real; the same value in the money table below
    // is stored as an integer.
    row("whole double", "plain", 12.0, "real", "12.0", 12.0);
    // 0.25 is exact in binary, so widening the float to a double does not change it; 0.1f would
    // come back with other digits.
    row("float", "plain", 0.25f, "real", "0.25", 0.25);
    row("text", "plain", QStringLiteral("中文 'x'"), "text", "'中文 ''x'''", QStringLiteral("中文 'x'"));
    // Empty but not null, so it has to stay text and not turn into NULL as the null text above
    // does.
    row("empty text", "plain", QString(""), "text", "''", QString(""));
    // The length is given because the array would otherwise end at the first NUL.
    row("bytes with NUL", "plain", QByteArray("\x00\xff", 2), "blob", "X'00FF'", QByteArray("\x00\xff", 2));
    // Stored as ISO text with milliseconds, even though the value has neither seconds nor
    // milliseconds, and read back as text, not as a date-time.
    row("date-time", "plain", QDateTime(QDate(2026, 12, 16), QTime(10, 3)), "text", "'2026-12-16T10:03:00.000'",
        QStringLiteral("2026-12-16T10:03:00.000"));
    // Money as a typed-in number text, and as a double: the column's affinity stores a number either way.
    row("decimal text, untyped column", "plain", QStringLiteral("12.50"), "text", "'12.50'", QStringLiteral("12.50"));
    row("decimal text", "money", QStringLiteral("12.50"), "real", "12.5", 12.5);
    // Numeric affinity turns "12.00" into the integer 12, yet the column is expected to read back
    // as a double, so a money field has one type whatever its amount.
    row("whole decimal text", "money", QStringLiteral("12.00"), "integer", "12", 12.0);
    row("decimal double", "money", 12.5, "real", "12.5", 12.5);
    row("whole decimal double", "money", 12.0, "integer", "12", 12.0);
    row("decimal int", "money", 10, "integer", "10", 10.0);
    row("decimal float", "money", 0.5f, "real", "0.5", 0.5);
}

void TestSqliteFrontEnds::binding()
{
    QFETCH(QString, table);
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QVariant, readBack);

    const TStored expected{type, literal, readBack};
    // Both front ends run before either result is checked, so each has stored the value by the
    // time a difference is reported.
    const TStored local = ThroughLocal(table, value);
    const TStored server = ThroughServer(table, value);
    QVERIFY2(local == expected, qPrintable(QStringLiteral("local: ") + Describe(local)));
    QVERIFY2(server == expected, qPrintable(QStringLiteral("server: ") + Describe(server)));
}

void TestSqliteFrontEnds::errors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such table") << "select * from missing" << QVariantList{} << "数据库错误：no such table: missing";
    QTest::newRow("syntax") << "selec 1" << QVariantList{} << "数据库错误：near \"selec\": syntax error";
    // The statement compiles and its parameter binds; the failure comes only when a row is
    // fetched, since the smallest qint64 has no positive counterpart. Opening the query is
    // expected to report it already.
    QTest::newRow("failing while it runs") << "select abs(?)" << QVariantList{std::numeric_limits<qint64>::min()}
                                           << "数据库错误：integer overflow";
    QTest::newRow("two statements") << "select 1; select 2" << QVariantList{} << "一次只能执行一条 SQL 语句：select 1; select 2";
    // A comment alone leaves no statement to run, which is treated like empty text.
    QTest::newRow("blank") << " -- nothing" << QVariantList{} << "空的 SQL 语句";
    // The count is compared with the placeholders, two against one; SQLite itself would take the
    // unbound one as NULL.
    QTest::newRow("parameter missing") << "select ?, ?" << QVariantList{1} << "SQL 语句需要 2 个参数，实际提供 1 个";
}

void TestSqliteFrontEnds::errors()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, message);
    // Turns a call into its message text so that both front ends are compared in the same way. A
    // call that succeeds gives "<no error>", which matches no row.
    const auto errorOf = [](const auto &call) {
        try {
            call();
        } catch (const ShellException &e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    };
    QCOMPARE(errorOf([&] { m_local.OpenQuery(sql, params); }), message);
    QCOMPARE(errorOf([&] { m_server->Query(sql, params); }), message);
}

QTEST_GUILESS_MAIN(TestSqliteFrontEnds)
#include "tst_SqliteFrontEnds.moc"
