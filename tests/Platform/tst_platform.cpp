// Stand-ins for the old platform: fixed date texts, the notify() boundary, library handles.
#include "Platform.h"
#include "ShellException.h"

#include <QLocale>
#include <QPushButton>
#include <QtTest>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void formatIgnoresLocale();
    void parseDateTime_data();
    void parseDateTime();
    void exceptionsReachTheHandler();
    void libraryByPathOnly();
    void tiedToItsDesktopEntry();
};

void TestPlatform::formatIgnoresLocale()
{
    // The US locale writes the month first and uses a 12-hour clock, so formatting that followed
    // the default locale would miss the expected texts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime moment(QDate(2026, 3, 7), QTime(9, 5, 4));
    QCOMPARE(DateTimeFormat::FormatDate(moment.date()), QStringLiteral("2026-03-07"));
    QCOMPARE(DateTimeFormat::FormatTime(moment.time()), QStringLiteral("09:05:04"));
    QCOMPARE(DateTimeFormat::FormatDateTime(moment), QStringLiteral("2026-03-07 09:05:04"));
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    QLocale::setDefault(QLocale::system());
}

void TestPlatform::parseDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");   // invalid = not a date
    QTest::newRow("date") << "2026-12-16" << QDateTime(QDate(2026, 12, 16), QTime(0, 0));
    QTest::newRow("one digit parts") << "2026-1-5" << QDateTime(QDate(2026, 1, 5), QTime(0, 0));
    QTest::newRow("date and time") << "2026-12-16 08:30:15" << QDateTime(QDate(2026, 12, 16), QTime(8, 30, 15));
    QTest::newRow("time without seconds") << "2026-12-16 8:30" << QDateTime(QDate(2026, 12, 16), QTime(8, 30));
    QTest::newRow("no such day") << "2026-02-30" << QDateTime();
    QTest::newRow("word") << "readme" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("other order") << "16-12-2026" << QDateTime();
    QTest::newRow("bad time") << "2026-12-16 25:00" << QDateTime();
}

void TestPlatform::parseDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = DateTimeFormat::ParseDateTime(text);
    // Presence is compared before the value, so a text that wrongly parses, or wrongly fails to,
    // is reported before the optional is read.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void TestPlatform::exceptionsReachTheHandler()
{
    auto *app = ShellApplication::Instance();
    QVERIFY(app);
    QStringList seen;
    // The handler holds a reference to the local list, so it has to be cleared at the end, before
    // the list goes out of scope.
    app->SetExceptionHandler([&seen](std::exception_ptr error) { seen.append(ExceptionMessage(error)); });
    QPushButton button;
    connect(&button, &QPushButton::clicked, this, [] { throw ShellException(QStringLiteral("from a click")); });
    QTimer::singleShot(0, this, [] { throw std::runtime_error("from a timer"); });
    // An int has no message to read, so the handler is still called but ExceptionMessage yields
    // the empty text expected in the middle of the list.
    QTimer::singleShot(0, this, [] { throw 42; });
    // Lets both zero timers fire before the button is clicked, which fixes the order of the three
    // entries compared below.
    QTest::qWait(20);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);   // through the event loop, as a person would
    QTRY_COMPARE(seen.size(), 3);
    QCOMPARE(seen, (QStringList{QStringLiteral("from a timer"), QString(), QStringLiteral("from a click")}));
    app->SetExceptionHandler({});
}

void TestPlatform::libraryByPathOnly()
{
    DynamicLibrary lib;
    QVERIFY(!lib.Load(QStringLiteral("libc.so.6")));   // a bare name would search system folders
    QVERIFY(!lib.Load(QStringLiteral("/nonexistent/x.dll")));
    QVERIFY(!lib.ErrorString().isEmpty());
    // With both loads failed there is no library behind the handle, and a lookup must give null.
    QVERIFY(!lib.Resolve("anything"));
}

// The window class and desktop file name are those of the packaged desktop entry, and windows
// carry the program's own icon at every size.
void TestPlatform::tiedToItsDesktopEntry()
{
    // The path starts at this test's source folder and climbs two levels to reach packaging, so
    // moving the test to another depth breaks it.
    QFile entry(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../packaging/") + QGuiApplication::desktopFileName()
                + QStringLiteral(".desktop"));
    QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entry.fileName()));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides make the whole line match; a longer name that merely starts
    // with the application name would not pass.
    QVERIFY2(text.contains(QStringLiteral("\nStartupWMClass=") + QCoreApplication::applicationName() + u'\n'),
             qPrintable(text));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("VarnholtOL"));
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

int main(int argc, char **argv)
{
    // The tests need a ShellApplication, whose Instance() and exception handler they use, so main
    // creates one itself where QTest's own main macros would create a plain Qt application.
    ShellApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform.moc"
