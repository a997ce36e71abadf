// PostgreSQL values as libpq takes and gives them: parameters bound, cells decoded; libpq's
// connection failures said in Chinese. No server.
#include "PgMessages.h"
#include "PgValues.h"

#include "ColumnTexts.h"

#include <QDateTime>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks the PostgreSQL value layer from outside, driven by tables: each test has a data slot
// whose rows Qt Test feeds to the slot of the same name, one run per row. Binding goes from a
// QVariant through TPgParams to the pointer, length and format arrays that libpq reads. Decoding
// goes the other way, from cell text and type oid through PgCellValue to a QVariant. A third table
// feeds libpq's connection errors to PgConnectFailure and compares the cause it picks. The tests
// share no state, so a row can be added or run alone.
class TestPgValues : public QObject
{
    Q_OBJECT
private slots:
    void binding_data();
    void binding();
    void bindingKeepsEveryValue();
    void decoding_data();
    void decoding();
    void connectFailures_data();
    void connectFailures();
};

// Each row pairs an error text from libpq with the cause the user must read. A new cause needs a
// row here, or nothing shows that its wording is recognised.
void TestPgValues::connectFailures_data()
{
    QTest::addColumn<QString>("libpq");
    QTest::addColumn<QString>("cause");
    // The line break and tab inside this message are what the layout checks in connectFailures()
    // are about.
    QTest::newRow("refused") << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?"
                             << "服务器拒绝连接：服务器没有运行，或端口不对";
    QTest::newRow("no such host") << "could not translate host name \"db.invalid\" to address: Name or service not known" << "找不到服务器的地址：请检查服务器名称";
    QTest::newRow("no route") << "connection to server at \"10.0.0.9\", port 5432 failed: No route to host" << "网络不通，无法到达服务器";
    QTest::newRow("time-out") << "connection to server at \"10.0.0.9\", port 5432 failed: timeout expired" << "连接服务器超时：请检查网络，或服务器是否过忙";
    QTest::newRow("certificate") << "connection to server at \"db\", port 5432 failed: SSL error: certificate verify failed"
                                 << "服务器的安全证书校验失败，或服务器不支持加密连接";
    QTest::newRow("full") << "connection to server at \"db\", port 5432 failed: FATAL:  sorry, too many connections for role \"vh_1\""
                          << "服务器的连接数已满，请稍后再试";
    QTest::newRow("no database") << "connection to server at \"db\", port 5432 failed: FATAL:  database \"shop\" does not exist"
                                 << "服务器上没有设置中的数据库";
    // Text that matches no known failure must still give a sentence, the general one.
    QTest::newRow("anything else") << "something new" << "无法连接服务器";
}

void TestPgValues::connectFailures()
{
    QFETCH(QString, libpq);
    QFETCH(QString, cause);
    const QString text = PgConnectFailure(QStringLiteral("db:5432"), libpq);
    const QStringList lines = text.split(u'\n');
    // The answer is exactly two lines, cause and then libpq's own words, so a line break within
    // libpq's text must not survive as a third line.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("无法连接服务器 db:5432：") + cause);
    // The original message stays readable for support. Its first ten characters are enough to
    // recognise it, and a tab must be gone as well.
    QVERIFY2(!lines.at(1).contains(u'\t') && lines.at(1).startsWith(libpq.left(10)), qPrintable(lines.at(1)));
}

void TestPgValues::binding_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("null");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");   // 0 text, 1 binary

    QTest::newRow("null is SQL null") << QVariant() << true << QByteArray() << 0;
    QTest::newRow("true as 1") << QVariant(true) << false << QByteArray("1") << 0;
    QTest::newRow("false as 0") << QVariant(false) << false << QByteArray("0") << 0;
    QTest::newRow("integer") << QVariant(-42) << false << QByteArray("-42") << 0;
    // This is 2^53 + 1, the first whole number a double cannot hold; a detour through double would
    // bind ...992.
    QTest::newRow("64-bit integer") << QVariant(qint64(9007199254740993)) << false << QByteArray("9007199254740993") << 0;
    QTest::newRow("real: 17 digits read back the same") << QVariant(0.1) << false << QByteArray("0.10000000000000001") << 0;
    QTest::newRow("float") << QVariant(1.5f) << false << QByteArray("1.5") << 0;
    QTest::newRow("text in UTF-8") << QVariant(QStringLiteral("订单,'x'")) << false << QStringLiteral("订单,'x'").toUtf8() << 0;
    // A QVariant holding a null QString is still a valid variant, so it must bind as a non-null
    // pointer with length 0. Only the invalid QVariant in the first row becomes SQL null.
    QTest::newRow("empty text is no null") << QVariant(QString()) << false << QByteArray("") << 0;
    // The explicit size 3 is needed because the data starts with a zero byte, where a plain C
    // string would end.
    QTest::newRow("bytes in binary") << QVariant(QByteArray("\x00\x01\xff", 3)) << false << QByteArray("\x00\x01\xff", 3) << 1;
    QTest::newRow("time as its ISO text") << QVariant(QDateTime(QDate(2026, 12, 16), QTime(10, 3))) << false
                                          << QByteArray("2026-12-16T10:03:00.000") << 0;
}

void TestPgValues::binding()
{
    QFETCH(QVariant, value);
    QFETCH(bool, null);
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    const TPgParams bound({value});
    QCOMPARE(bound.Count(), 1);
    // libpq takes a null pointer in the values array as SQL null, whatever length stands beside
    // it.
    QCOMPARE(bound.Values()[0] == nullptr, null);
    QCOMPARE(bound.Formats()[0], format);
    QCOMPARE(bound.Lengths()[0], int(bytes.size()));
    // The bytes are rebuilt from pointer and length, so zero bytes within binary data are compared
    // too.
    if (!null)
        QCOMPARE(QByteArray(bound.Values()[0], bound.Lengths()[0]), bytes);
}

void TestPgValues::bindingKeepsEveryValue()
{
    // Pointers into the values stay valid however many there are (no reallocation behind them).
    QVariantList params;
    // Nulls fall on 0, 3, 6 up to 999, so 334 are null and 666 are texts such as v1, v2, v4. The
    // mix also shows that a null does not shift the entries after it.
    for (int i = 0; i < 1000; ++i)
        params.append(i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("v%1").arg(i)));
    const TPgParams bound(params);
    QCOMPARE(bound.Count(), 1000);
    // Reading starts only after the last value is bound; a buffer moved while the list grew would
    // show up here.
    for (int i = 0; i < 1000; ++i) {
        if (i % 3 == 0)
            QVERIFY(!bound.Values()[i]);
        else
            QCOMPARE(QByteArray(bound.Values()[i], bound.Lengths()[i]), QStringLiteral("v%1").arg(i).toUtf8());
    }
}

// Numbers of each integer type, oid and bool included, are expected as qint64, the fractional
// types as double and the rest as QString.
void TestPgValues::decoding_data()
{
    QTest::addColumn<uint>("type");        // pg_type oid
    QTest::addColumn<QByteArray>("text");  // as libpq gives it
    QTest::addColumn<int>("length");       // -1: the text's
    QTest::addColumn<bool>("null");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("int2") << 21u << QByteArray("-5") << -1 << false << QVariant(qint64(-5));
    QTest::newRow("int4") << 23u << QByteArray("42") << -1 << false << QVariant(qint64(42));
    QTest::newRow("int8") << 20u << QByteArray("9007199254740993") << -1 << false << QVariant(qint64(9007199254740993));
    // The largest oid, 2^32 - 1, does not fit a signed 32-bit integer and would turn into -1
    // there.
    QTest::newRow("oid") << 26u << QByteArray("4294967295") << -1 << false << QVariant(qint64(4294967295));
    QTest::newRow("float4") << 700u << QByteArray("1.5") << -1 << false << QVariant(1.5);
    QTest::newRow("float8") << 701u << QByteArray("0.1") << -1 << false << QVariant(0.1);
    QTest::newRow("numeric") << 1700u << QByteArray("10.00") << -1 << false << QVariant(10.0);
    QTest::newRow("numeric, negative with exponent") << 1700u << QByteArray("-1.25e3") << -1 << false << QVariant(-1250.0);
    QTest::newRow("numeric NaN") << 1700u << QByteArray("NaN") << -1 << false << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("float8 Infinity") << 701u << QByteArray("Infinity") << -1 << false << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("bool true as 1") << 16u << QByteArray("t") << -1 << false << QVariant(qint64(1));
    QTest::newRow("bool false as 0") << 16u << QByteArray("f") << -1 << false << QVariant(qint64(0));
    QTest::newRow("text") << 25u << QStringLiteral("订单").toUtf8() << -1 << false << QVariant(QStringLiteral("订单"));
    QTest::newRow("varchar") << 1043u << QByteArray("W1") << -1 << false << QVariant(QStringLiteral("W1"));
    QTest::newRow("timestamp reads as its text") << 1114u << QByteArray("2026-12-16 10:03:00") << -1 << false
                                                 << QVariant(QStringLiteral("2026-12-16 10:03:00"));
    // Only the first 3 of 6 bytes belong to the cell, so decoding must go by the length and not
    // look for an end mark.
    QTest::newRow("only length bytes count") << 25u << QByteArray("abcdef") << 3 << false << QVariant(QStringLiteral("abc"));
    // A null cell also arrives as empty text, so only the flag tells it from an empty string. Null
    // gives an invalid QVariant whatever the column type.
    QTest::newRow("null number") << 23u << QByteArray("") << -1 << true << QVariant();
    QTest::newRow("null text") << 25u << QByteArray("") << -1 << true << QVariant();
}

void TestPgValues::decoding()
{
    QFETCH(uint, type);
    QFETCH(QByteArray, text);
    QFETCH(int, length);
    QFETCH(bool, null);
    QFETCH(QVariant, value);
    TColumnTexts texts;
    const QVariant decoded = PgCellValue(text.constData(), length < 0 ? int(text.size()) : length, null, type, texts);
    // The types are compared first because QVariant treats equal numbers of different types as
    // equal: qint64 1 and double 1.0 would pass the value check alone.
    QCOMPARE(decoded.typeId(), value.typeId());
    // NaN is unequal even to itself, so the plain comparison would fail on a correct result.
    // Infinity compares normally.
    if (value.typeId() == QMetaType::Double && std::isnan(value.toDouble()))
        QVERIFY(std::isnan(decoded.toDouble()));
    else
        QCOMPARE(decoded, value);
}

QTEST_GUILESS_MAIN(TestPgValues)
#include "tst_PgValues.moc"
