// 本机设置: the settings read as the program reads them, held within the dialog's ranges, and
// written back to the same keys; a write that fails keeps the dialog open and says why.
#include "AppMessageBox.h"
#include "ConfigStore.h"
#include "LocalSettingsDialog.h"
#include "NewTradeAlert.h"
#include "VarnholtIntf.h"
#include "WindowPart.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// config.db in a temporary folder, with its LocalCfg table.
struct LocalConfig
{
    // The members are already built when this body runs, so config exists before ConfigDB is set.
    // It must not be used until the connection is open and LocalCfg exists.
    LocalConfig()
    {
        session.ConfigDB = new TLocalConnection;   // the session record owns it
        db().Open(dir.filePath(QStringLiteral("config.db")));
        db().ExecSQL(QStringLiteral("create table LocalCfg (CfgKey varchar(100) not null, CfgValue text)"));
    }
    TLocalConnection &db() const { return *session.ConfigDB; }
    void Set(const QStringList &pairs) const
    {
        for (const QString &pair : pairs) {
            const qsizetype eq = pair.indexOf(u'=');
            // SetLocalCfg returns the error text, which is empty on success. The split is at the
            // first equals sign, so "TabState|1|x=keep" is stored under "TabState|1|x".
            QVERIFY(config.SetLocalCfg(pair.left(eq), pair.mid(eq + 1)).isEmpty());
        }
    }
    QString Get(const QString &key) const { return config.GetLocalCfg(key); }

    // Declared before session, so the folder is removed only after the session record has released
    // its database.
    QTemporaryDir dir;
    TGlobalConst session;
    TConfigStore config{session, {}};
};

// Presses the real button instead of calling accept(), so the dialog's own checking and saving run
// as they do for a user.
void ClickOk(TfrmLocalSettings &dialog)
{
    QTest::mouseClick(Part<QDialogButtonBox>(&dialog, QStringLiteral("buttons"))->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

} // namespace

class TestLocalSettings : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void dialogWritesTheKeysTheProgramReads();
    void typedNumbersStayInRange_data();
    void typedNumbersStayInRange();
    void dependentFieldsFollowTheirSwitch();
    void failedWriteKeepsTheDialogOpen();
};

void TestLocalSettings::read_data()
{
    QTest::addColumn<QStringList>("stored");
    // AutoLock, AutoLockMinutes, TrayIcon, NewTradeAlert, NewTradeMinutes, NewTradeChime, PageSize,
    // PrintPreview, DefaultPrinter, as text
    QTest::addColumn<QString>("expected");
    // Doubles as the list of defaults: the chime and the print preview are on, the other switches
    // off, with 10 and 5 minutes and 30 rows a page.
    QTest::newRow("nothing stored: the program's defaults") << QStringList{} << "0 10 0 0 5 1 30 1 0";
    QTest::newRow("all set")
        << QStringList{"bAutoLock=1", "AutoLockTimer=15", "bTrayIcon=1", "bNewTradeWarnSound=1", "NewTradeInterval=3",
                       "bNewTradeChime=0", "LocalPageSize=50", "PrintPreview=0", "DefaultPrinter=1"}
        << "1 15 1 1 3 0 50 0 1";
    // The program counts only an exact "1" as on, and only "0" as off where the default is on.
    QTest::newRow("only exact 1 and 0 count")
        << QStringList{"bAutoLock=true", "AutoLockTimer=5", "bTrayIcon=yes", "bNewTradeWarnSound=on", "NewTradeInterval=5",
                       "bNewTradeChime=off", "PrintPreview=", "DefaultPrinter=yes"}
        << "0 5 0 0 5 1 30 1 0";
    // A switch whose minutes the program would not take is off, as the program runs it.
    QTest::newRow("switched on without minutes")
        << QStringList{"bAutoLock=1", "AutoLockTimer=0", "bNewTradeWarnSound=1", "NewTradeInterval=abc"}
        << "0 10 0 0 5 1 30 1 0";
    // A negative number counts as no number at all: -30 gives the default 30, not the lower bound
    // 5.
    QTest::newRow("negative numbers give the defaults")
        << QStringList{"AutoLockTimer=-5", "NewTradeInterval=-1", "LocalPageSize=-30"} << "0 10 0 0 5 1 30 1 0";
    // Unlike zero or unreadable minutes, a number that is too large leaves its switch on: 99999 is
    // held at 1440 and the lock still runs. A page size of 2 is raised to 5.
    QTest::newRow("numbers out of range are held at the bounds")
        << QStringList{"bAutoLock=1", "AutoLockTimer=99999", "bNewTradeWarnSound=1", "NewTradeInterval=2000",
                       "LocalPageSize=2"}
        << "1 1440 0 1 1440 1 5 1 0";
    // The number does not fit in 32 bits, yet it must end at the upper bound 1000 and neither wrap
    // round nor fall back to 30.
    QTest::newRow("page size beyond range") << QStringList{"LocalPageSize=100000000000"} << "0 10 0 0 5 1 1000 1 0";
}

void TestLocalSettings::read()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, expected);
    LocalConfig local;
    local.Set(stored);
    const TLocalSettings s = TLocalSettings::Read(local.config);
    // One joined string lets a single comparison show all nine values when a row fails. The order
    // is that of the comment in read_data, and switches print as 0 or 1.
    const QString actual = QStringList{QString::number(s.AutoLock), QString::number(s.AutoLockMinutes),
                                       QString::number(s.TrayIcon), QString::number(s.NewTradeAlert),
                                       QString::number(s.NewTradeMinutes), QString::number(s.NewTradeChime),
                                       QString::number(s.PageSize), QString::number(s.PrintPreview),
                                       QString::number(s.DefaultPrinter)}
                               .join(u' ');
    QCOMPARE(actual, expected);

    // The dialog shows what was read.
    TfrmLocalSettings dialog(local.config);
    // Taken before any edit. A field with a narrower range than Read's would clip the value here,
    // for example 1440 minutes or 1000 rows.
    const TLocalSettings shown = dialog.Settings();
    QCOMPARE(shown.AutoLockMinutes, s.AutoLockMinutes);
    QCOMPARE(shown.NewTradeAlert, s.NewTradeAlert);
    QCOMPARE(shown.PageSize, s.PageSize);
    QCOMPARE(shown.DefaultPrinter, s.DefaultPrinter);
}

void TestLocalSettings::dialogWritesTheKeysTheProgramReads()
{
    LocalConfig local;
    // The TabState key belongs to no field of the dialog; it is there to show that saving leaves
    // other keys alone.
    local.Set({"bAutoLock=1", "AutoLockTimer=15", "PrintPreview=0", "DefaultPrinter=1", "TabState|1|x=keep"});
    TfrmLocalSettings dialog(local.config);
    dialog.show();
    Part<QCheckBox>(&dialog, QStringLiteral("chkAutoLock"))->click();   // off
    Part<QCheckBox>(&dialog, QStringLiteral("chkTrayIcon"))->click();
    // Has to come before the click on the chime, which is disabled while the alert is off: click()
    // does nothing on a disabled box.
    Part<QCheckBox>(&dialog, QStringLiteral("chkNewTradeAlert"))->click();
    Part<QSpinBox>(&dialog, QStringLiteral("spnNewTradeMinutes"))->setValue(2);
    Part<QCheckBox>(&dialog, QStringLiteral("chkNewTradeChime"))->click();   // off
    Part<QSpinBox>(&dialog, QStringLiteral("spnPageSize"))->setValue(80);
    Part<QCheckBox>(&dialog, QStringLiteral("chkPrintPreview"))->click();    // on
    ClickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QStringList keys{"bAutoLock", "AutoLockTimer", "bTrayIcon", "bNewTradeWarnSound", "NewTradeInterval",
                           "bNewTradeChime", "LocalPageSize", "PrintPreview", "DefaultPrinter", "TabState|1|x"};
    QStringList written;
    for (const QString &key : keys)
        written << key + u'=' + local.Get(key);
    // Values behind a switch are written too: the lock is off but keeps its 15 minutes, and
    // DefaultPrinter stays 1 although the preview, now on, disables its box.
    QCOMPARE(written, (QStringList{"bAutoLock=0", "AutoLockTimer=15", "bTrayIcon=1", "bNewTradeWarnSound=1",
                                   "NewTradeInterval=2", "bNewTradeChime=0", "LocalPageSize=80", "PrintPreview=1",
                                   "DefaultPrinter=1", "TabState|1|x=keep"}));
    // The alert reads them so.
    QVERIFY(NewTradeAlertOn(local.config));
    QVERIFY(!NewTradeChimeOn(local.config));

    // Cancel writes nothing.
    TfrmLocalSettings again(local.config);
    again.show();
    Part<QSpinBox>(&again, QStringLiteral("spnPageSize"))->setValue(20);
    QTest::mouseClick(Part<QDialogButtonBox>(&again, QStringLiteral("buttons"))->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    QCOMPARE(again.result(), int(QDialog::Rejected));
    QCOMPARE(local.Get(QStringLiteral("LocalPageSize")), QStringLiteral("80"));
}

void TestLocalSettings::typedNumbersStayInRange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // The field held 30 before. Ending at 5 shows that an entry too small goes to the bound and
    // not back to the previous value.
    QTest::newRow("page size 0: the smallest") << "spnPageSize" << "0" << "LocalPageSize" << "5";
    // The field takes no digit that would pass the largest.
    QTest::newRow("page size 99999: digits that fit") << "spnPageSize" << "99999" << "LocalPageSize" << "999";
    QTest::newRow("page size -3: the smallest") << "spnPageSize" << "-3" << "LocalPageSize" << "5";
    QTest::newRow("page size 120") << "spnPageSize" << "120" << "LocalPageSize" << "120";
    QTest::newRow("alert minutes 0: the smallest") << "spnNewTradeMinutes" << "0" << "NewTradeInterval" << "1";
    // 1, 15 and 150 fit under 1440; the last 0 would make 1500 and is refused.
    QTest::newRow("lock minutes 1500: the digits that fit") << "spnAutoLockMinutes" << "1500" << "AutoLockTimer" << "150";
}

void TestLocalSettings::typedNumbersStayInRange()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    LocalConfig local;
    // Both switches are on because the minute fields are disabled otherwise and could not be typed
    // into.
    local.Set({"bAutoLock=1", "AutoLockTimer=10", "bNewTradeWarnSound=1", "NewTradeInterval=5"});
    TfrmLocalSettings dialog(local.config);
    dialog.show();
    auto *box = Part<QSpinBox>(&dialog, field);
    box->setFocus();
    // Selected text is replaced by the first key; without this the digits would join the number
    // already there.
    box->selectAll();
    QTest::keyClicks(box, typed);
    ClickOk(dialog);   // without leaving the field first
    QCOMPARE(local.Get(key), stored);
    // The field must show the corrected number too, not only the store. text() includes the unit,
    // so the suffix is taken off first.
    QCOMPARE(box->text().remove(box->suffix()), stored);
}

// Starts from an empty LocalCfg, where lock and alert are off and the preview is on. One click on
// each therefore reverses all the dependent fields.
void TestLocalSettings::dependentFieldsFollowTheirSwitch()
{
    LocalConfig local;
    TfrmLocalSettings dialog(local.config);
    const auto enabled = [&dialog](const char *name) { return dialog.findChild<QWidget *>(QLatin1String(name))->isEnabled(); };
    QVERIFY(!enabled("spnAutoLockMinutes"));
    QVERIFY(!enabled("spnNewTradeMinutes"));
    QVERIFY(!enabled("chkNewTradeChime"));
    QVERIFY(!enabled("chkDefaultPrinter"));   // the preview window chooses the printer
    Part<QCheckBox>(&dialog, QStringLiteral("chkAutoLock"))->click();
    Part<QCheckBox>(&dialog, QStringLiteral("chkNewTradeAlert"))->click();
    // Works the other way round from the two above: switching the preview off is what enables the
    // printer choice.
    Part<QCheckBox>(&dialog, QStringLiteral("chkPrintPreview"))->click();
    QVERIFY(enabled("spnAutoLockMinutes"));
    QVERIFY(enabled("spnNewTradeMinutes"));
    QVERIFY(enabled("chkNewTradeChime"));
    QVERIFY(enabled("chkDefaultPrinter"));
}

void TestLocalSettings::failedWriteKeepsTheDialogOpen()
{
    LocalConfig local;
    TfrmLocalSettings dialog(local.config);
    dialog.show();
    // Dropped only after the dialog has read its settings, so it is the save alone that fails.
    local.db().ExecSQL(QStringLiteral("drop table LocalCfg"));
    QStringList messages;
    SetAppMessageBoxPrompt([&messages](const QString &, const QString &message, int) {
        messages << message;
        return int(IDOK);
    });
    ClickOk(dialog);
    // Removed before the checks, because a failing check leaves the function at once and the hook
    // would keep a reference to messages, which is gone by then.
    SetAppMessageBoxPrompt({});
    // A single message, although saving covers several keys.
    QCOMPARE(messages.size(), 1);
    // The text must carry the database's reason as well, recognised here by the name of the
    // dropped table.
    QVERIFY2(messages.first().startsWith(QStringLiteral("本机设置未能保存：")) && messages.first().contains(QStringLiteral("LocalCfg")),
             qPrintable(messages.first()));
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(TestLocalSettings)
#include "tst_LocalSettings.moc"
