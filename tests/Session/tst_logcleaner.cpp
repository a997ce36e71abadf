// The log clean-up: which names date a file as expired, and a real tree with sub-folders and
// symbolic links.
#include "LogFileCleaner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(15, 20, 0));

QString DayName(int daysFromToday, const QString &rest = QStringLiteral(".log"))
{
    return kNow.date().addDays(daysFromToday).toString(QStringLiteral("yyyy-MM-dd")) + rest;
}

bool Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestLogCleaner : public QObject
{
    Q_OBJECT
private slots:
    void expiry_data();
    void expiry();
    void tree();
    void missingFolder();
};

void TestLogCleaner::expiry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expired");
    QTest::newRow("30 days before") << DayName(-30) << true;
    QTest::newRow("29 days before") << DayName(-29) << false;
    QTest::newRow("today") << DayName(0) << false;
    QTest::newRow("29 days after") << DayName(29) << false;
    QTest::newRow("33 days after") << DayName(33) << true;
    QTest::newRow("several dots") << DayName(-40, QStringLiteral(".trace.2026-12-16.txt")) << true;
    QTest::newRow("recent date after the first dot") << QStringLiteral("x.") + DayName(-40) << false;
    QTest::newRow("one-digit month and day") << QStringLiteral("2026-1-5.log") << true;
    // Compared by date and time against the start of today.
    QTest::newRow("30 days before at 23:00") << DayName(-30, QStringLiteral(" 23:00:00.log")) << false;
    QTest::newRow("31 days before at 23:00") << DayName(-31, QStringLiteral(" 23:00:00.log")) << true;
    QTest::newRow("30 days after at 00:00:01") << DayName(30, QStringLiteral(" 00:00:01.log")) << true;
    QTest::newRow("no date") << QStringLiteral("readme.txt") << false;
    QTest::newRow("no dot") << DayName(-40, QString()) << false;
    QTest::newRow("not a calendar date") << QStringLiteral("2020-02-30.log") << false;
    QTest::newRow("leading dot") << QStringLiteral(".2020-01-01") << false;
    // The date reader takes any number of blanks around the date, so a long run of them still
    // dates the file (a name on disk holds at most 255 bytes).
    QTest::newRow("date and 38 blanks") << DayName(-40, QString(38, u' ') + QStringLiteral(".log")) << true;
    QTest::newRow("date and 39 blanks") << DayName(-40, QString(39, u' ') + QStringLiteral(".log")) << true;
    QTest::newRow("date and 200 blanks") << DayName(-40, QString(200, u' ') + QStringLiteral(".log")) << true;
    QTest::newRow("blanks, then the date") << QString(60, u' ') + DayName(-40) << true;
    QTest::newRow("tabs between date and time")
        << DayName(-40, QString(50, u'\t') + QStringLiteral("10:00.log")) << true;
    QTest::newRow("blanks only") << QString(60, u' ') + QStringLiteral(".log") << false;
}

void TestLogCleaner::expiry()
{
    QFETCH(QString, name);
    QFETCH(bool, expired);
    QCOMPARE(IsExpiredLogName(name, kNow), expired);
    // The walk over a folder judges the same name the same way.
    QTemporaryDir program;
    QVERIFY(Touch(program.filePath(QStringLiteral("Log/") + name)));
    ClearLogFiles(program.path(), QStringLiteral("Log"), kNow);
    QCOMPARE(!QFile::exists(program.filePath(QStringLiteral("Log/") + name)), expired);
}

void TestLogCleaner::tree()
{
    QTemporaryDir program;
    QTemporaryDir outside;
    QVERIFY(program.isValid() && outside.isValid());
    const QString log = program.filePath(QStringLiteral("Log"));
    const QStringList expired{DayName(-30), DayName(33), QStringLiteral("a/") + DayName(-30, QStringLiteral(".1.txt")),
                              QStringLiteral("a/b/c/") + DayName(-45)};
    const QStringList kept{DayName(-29), QStringLiteral("readme.txt"), QStringLiteral("trace"),
                           QStringLiteral("a/b/") + DayName(-29), QStringLiteral("a/b/c/notes"),
                           QStringLiteral(".hidden/") + DayName(-45)};
    for (const QString &name : expired + kept)
        QVERIFY2(Touch(log + u'/' + name), qPrintable(name));
    // A folder named like an old date is walked, never deleted itself.
    QVERIFY(QDir().mkpath(log + u'/' + DayName(-60, QString())));
    // Links to a folder and to a file outside Log: their targets must survive; the links are
    // entries of Log like any file, so an old date in their own name removes the link only.
    const QString outsideFile = outside.filePath(DayName(-90));
    QVERIFY(Touch(outside.filePath(QStringLiteral("sub/") + DayName(-90))));
    QVERIFY(Touch(outsideFile));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("sub")), log + QStringLiteral("/linked")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("sub")), log + u'/' + DayName(-50, QStringLiteral(".dir"))));
    QVERIFY(QFile::link(outsideFile, log + u'/' + DayName(-50, QStringLiteral(".lnk"))));

    ClearLogFiles(program.path(), QStringLiteral("Log"), kNow);

    for (const QString &name : expired)
        QVERIFY2(!QFileInfo::exists(log + u'/' + name), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(log + u'/' + name), qPrintable(name));
    QVERIFY(QFileInfo(log + u'/' + DayName(-60, QString())).isDir());
    QVERIFY(QFileInfo(log + QStringLiteral("/linked")).isSymLink());
    QVERIFY(!QFileInfo(log + u'/' + DayName(-50, QStringLiteral(".dir"))).isSymLink());
    QVERIFY(!QFileInfo(log + u'/' + DayName(-50, QStringLiteral(".lnk"))).isSymLink());
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("sub/") + DayName(-90))));
    QVERIFY(QFileInfo::exists(outsideFile));
}

void TestLogCleaner::missingFolder()
{
    QTemporaryDir program;
    ClearLogFiles(program.path(), QStringLiteral("Log"), kNow);
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("Log"))));
}

QTEST_GUILESS_MAIN(TestLogCleaner)
#include "tst_logcleaner.moc"
