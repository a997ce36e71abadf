/*
 * Checks the message dialog TForm_ErrorMsg through its public widgets and fields. Each slot builds
 * its own dialog on the stack, so widget and countdown state does not pass from one test to the
 * next. The countdown test calls Timer1Timer() by hand instead of waiting for real seconds and
 * reads the result from the window title, while the copy and Alt+C tests go through a button click
 * and a key press.
 */
#include "ErrorMsg.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestErrorMsg : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void countDown_data();
    void countDown();
    void copyTakesWholeText();
    void altCCloses();
};

void TestErrorMsg::layout()
{
    TForm_ErrorMsg dialog;
    QCOMPARE(dialog.size(), QSize(400, 204));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(dialog.Memo1->geometry(), QRect(16, 16, 369, 142));
    QCOMPARE(dialog.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(dialog.btnCopy->geometry(), QRect(222, 169, 75, 25));
    QCOMPARE(dialog.btnCopy->text(), QStringLiteral("复制"));
    QCOMPARE(dialog.Button1->geometry(), QRect(310, 169, 75, 25));
    QCOMPARE(dialog.Button1->text(), QStringLiteral("关闭[&C]"));
    QVERIFY(!dialog.bAutoClose);
}

void TestErrorMsg::countDown_data()
{
    QTest::addColumn<bool>("autoClose");
    QTest::newRow("counting") << true;
    QTest::newRow("not counting") << false;
}

void TestErrorMsg::countDown()
{
    QFETCH(bool, autoClose);
    TForm_ErrorMsg dialog;
    dialog.bAutoClose = autoClose;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.focusWidget(), dialog.Button1);
    QCOMPARE(dialog.Timer1->isActive(), autoClose);
    if (!autoClose) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
        return;
    }
    QCOMPARE(dialog.Timer1->interval(), 1000);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示 自动关闭倒计时(10)秒"));
    // The title loses one per tick: 10 - 8 = 2.
    for (int tick = 1; tick <= 8; ++tick)
        dialog.Timer1Timer();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示 自动关闭倒计时(2)秒"));
    QVERIFY(dialog.isVisible());
    dialog.Timer1Timer();   // the ninth second
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.Timer1->isActive());

    // Shown again, it counts from 10 again.
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示 自动关闭倒计时(10)秒"));
    // CountDown runs one ahead of the title: while 10 is displayed it already holds 9.
    QCOMPARE(dialog.CountDown, 9);
}

void TestErrorMsg::copyTakesWholeText()
{
    TForm_ErrorMsg dialog;
    dialog.Memo1->setPlainText(QStringLiteral("第一行\n第二行"));
    QTextCursor part = dialog.Memo1->textCursor();
    // Selects only the second character, so a copy of the selection alone would fail the
    // comparison.
    part.setPosition(1);
    part.setPosition(2, QTextCursor::KeepAnchor);
    dialog.Memo1->setTextCursor(part);
    dialog.Memo1->appendPlainText(QStringLiteral("edited"));   // what is shown is what is copied
    dialog.btnCopy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第一行\n第二行\nedited"));
}

void TestErrorMsg::altCCloses()
{
    TForm_ErrorMsg dialog;
    dialog.Memo1->setPlainText(QStringLiteral("x"));
    // exec() blocks, so the key press is queued first and runs inside the dialog's event loop.
    QTimer::singleShot(0, &dialog, [&dialog] {
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
    });
    QTimer::singleShot(5000, &dialog, &QDialog::reject);   // a safety net, not the expected way out
    QElapsedTimer elapsed;
    elapsed.start();
    dialog.exec();
    // 4000 lies below the safety net's 5000 ms, which tells the two ways out apart.
    QVERIFY2(elapsed.elapsed() < 4000, "Alt+C did not close the dialog");
}

QTEST_MAIN(TestErrorMsg)
#include "tst_ErrorMsg.moc"
