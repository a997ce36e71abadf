// Plays the user inside the real program (preloaded by the end-to-end test only, and idle unless
// VARNHOLT_E2E_REPORT names a report file). Each step waits for what the user would wait for,
// acts through real mouse and key events where a user would, and writes "ok <step>" or
// "FAIL <step>: <why>" to the report. VARNHOLT_E2E_ACCOUNT / VARNHOLT_E2E_PASSWORD give the login
// (default: the demo's); with VARNHOLT_E2E_REVIEW set, the first order waiting in 订单审核 is
// reviewed too.
#include <QAbstractItemModel>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <vector>

namespace {

// No value stands for failure. A step that cannot go on returns Wait and is run again on a later
// tick, and Tick alone decides when waiting has lasted too long.
enum class StepResult { Done, Wait };

// One entry of the scenario. The same run is called again until it returns Done, so it has to look
// at the current state of the windows and act only on what is still to do.
struct Step
{
    // Only the pointer is kept, so this has to be a string literal. It is written as Latin-1.
    const char *name;
    // Each call gets an empty why. After Done it is appended to the "ok" line; after Wait it is
    // dropped, unless time has run out, when the last one becomes the reason on the "FAIL" line.
    std::function<StepResult(QString &why)> run;
};

// Drives the program from inside its own event loop: a timer calls Tick, which tries the current
// step once and returns, so the program keeps running between tries. Steps run strictly in list
// order, and each one relies on the tabs and windows that the earlier ones left behind.
class Probe : public QObject
{
public:
    Probe() : m_report(qEnvironmentVariable("VARNHOLT_E2E_REPORT"))
    {
        // Truncating matters because a second run in the same folder uses the same report name and
        // must not show the first run's lines.
        m_report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        // Any value but "restore", and no value at all, plays the long scenario.
        if (qEnvironmentVariable("VARNHOLT_E2E_SCENARIO") == QLatin1String("restore"))
            BuildRestoreSteps();
        else
            BuildSteps();
        connect(&m_tick, &QTimer::timeout, this, &Probe::Tick);
        // The first tick comes only when an event loop runs, so no step looks for widgets while
        // the application object is still being built.
        m_tick.start(100);
        m_stepTime.start();
    }

private:
    void Write(const QString &line)
    {
        m_report.write(line.toUtf8() + '\n');
        // Written out line by line, because the probe is never deleted and so the file's
        // destructor does not flush it at the end.
        m_report.flush();
    }

    // Finds the first visible top-level widget of the class or of a class derived from it; an
    // empty objectName accepts any name. A QMessageBox also counts as a "QDialog", so callers
    // looking for a particular dialog pass its object name. Returns null when nothing fits.
    static QWidget *VisibleTopLevel(const char *className, const QString &objectName = QString())
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->inherits(className) && (objectName.isEmpty() || widget->objectName() == objectName))
                return widget;
        return nullptr;
    }

    // Null until frmMain is visible. Steps placed after "main window" use the result unchecked and
    // depend on that step having passed.
    QMainWindow *Main() const { return qobject_cast<QMainWindow *>(VisibleTopLevel("QMainWindow", QStringLiteral("frmMain"))); }
    QTabBar *Tabs() const { return Main() ? Main()->findChild<QTabBar *>() : nullptr; }

    /// An item reachable from the menu bar, as a user would find it.
    QAction *MenuAction(const QString &caption) const
    {
        // Works through the menus breadth first: a submenu's entries go to the end of the list,
        // and the submenu itself is never returned. Needs the main window to exist.
        QList<QAction *> pending = Main()->menuBar()->actions();
        while (!pending.isEmpty()) {
            QAction *action = pending.takeFirst();
            if (action->menu())
                pending += action->menu()->actions();
            else if (action->text().replace(QLatin1String("&&"), QLatin1String("&")) == caption)
                return action;
        }
        return nullptr;
    }

    /// Boxes that come after login (the notice) are read and closed like a user would.
    void AnswerNotices()
    {
        auto *box = qobject_cast<QMessageBox *>(VisibleTopLevel("QMessageBox"));
        // The exit question has to stay open for CloseQuestionStep. This runs before that step on
        // the same tick, so without the text check the question would be gone before it could be
        // reported.
        if (!box || box->text() == QStringLiteral("确定退出系统吗？"))
            return;
        // simplified() folds line breaks into spaces, which keeps a box text of several lines on
        // one report line.
        Write(QStringLiteral("info box: ") + box->windowTitle() + QStringLiteral(" / ") + box->text().simplified());
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    }

    void BuildSteps();
    /// The second start in the same folder: the tab left open at the first one's end is back.
    void BuildRestoreSteps();
    // Both scenarios begin with LoginStep and end with CloseQuestionStep.
    Step LoginStep();
    Step CloseQuestionStep();

    /// Opens 订单审核, reviews its first order and closes the window again (tabs back to two).
    StepResult Review(QString &why)
    {
        // Skipping leaves the tabs as they were, at two, which is also how a finished review ends.
        if (qEnvironmentVariableIsEmpty("VARNHOLT_E2E_REVIEW")) {
            why = QStringLiteral("skipped");
            return StepResult::Done;
        }
        QTabBar *tabs = Tabs();
        // Second phase, on the ticks after the click: close the third tab, then wait for the count
        // to fall from 3 to 2. The count is read again after the click, so a tab that closes at
        // once ends the step on the same tick.
        if (m_reviewed) {
            if (tabs->count() == 3) {
                if (QWidget *button = tabs->tabButton(2, QTabBar::RightSide))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            why = m_reviewReport + QStringLiteral(", tabs %1").arg(tabs->count());
            return tabs->count() == 2 ? StepResult::Done : StepResult::Wait;
        }
        // Triggered only while there are two tabs, so waiting for rows on later ticks does not
        // open the window again.
        if (tabs->count() == 2)
            MenuAction(QStringLiteral("订单审核"))->trigger();
        QWidget *form = nullptr;
        // The order list opened earlier has the same object name. The visible one that holds a
        // btnStep button is the one wanted here.
        for (QWidget *candidate : Main()->findChildren<QWidget *>(QStringLiteral("TfrmTradeList")))
            if (candidate->isVisible() && candidate->findChild<QPushButton *>(QStringLiteral("btnStep")))
                form = candidate;
        auto *grid = form ? form->findChild<QTableView *>() : nullptr;
        if (!grid || grid->model()->rowCount() == 0) {
            why = QStringLiteral("no order to review");
            return StepResult::Wait;
        }
        // Taken before the click, since the row may leave the list as a result of it.
        const int before = grid->model()->rowCount();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnStep")), Qt::LeftButton);
        // The click is delivered before mouseClick returns, so the second count shows its
        // immediate effect: three waiting orders of which one leaves give "waiting 3 then 2".
        m_reviewReport = QStringLiteral("waiting %1 then %2").arg(before).arg(grid->model()->rowCount());
        // Keeps later ticks from reviewing a second order. The step still returns Wait, because
        // the tab has yet to be closed.
        m_reviewed = true;
        why = m_reviewReport;
        return StepResult::Wait;
    }

    void Tick()
    {
        // After the last step the timer goes on firing, and this turns each further tick into a
        // no-op.
        if (m_next >= m_steps.size())
            return;
        // Step 0 is the login, during which message boxes are left alone.
        if (m_next > 0)
            AnswerNotices();
        const Step &step = m_steps.at(m_next);
        QString why;
        const StepResult result = step.run(why);
        if (result == StepResult::Done) {
            Write(QStringLiteral("ok ") + QLatin1String(step.name) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            ++m_next;
            // Gives each step its own 20 seconds. The first step's time counts from the
            // constructor.
            m_stepTime.restart();
        } else if (m_stepTime.elapsed() > 20000) {
            // Reached only on Wait, so a step that succeeds late still counts as ok.
            Write(QStringLiteral("FAIL ") + QLatin1String(step.name) + QStringLiteral(": ") + why);
            m_tick.stop();
            QCoreApplication::exit(3);   // end the run; the test reports the failure
        }
    }

    QFile m_report;
    QTimer m_tick;
    QElapsedTimer m_stepTime;
    std::vector<Step> m_steps;
    // Index of the step being tried; equal to m_steps.size() once all are done.
    size_t m_next = 0;
    bool m_reviewed = false;
    // Kept from the tick of the click, because the row counts can't be read again once the review
    // tab is closed.
    QString m_reviewReport;
};

void Probe::BuildSteps()
{
    // The order is part of the scenario. Tabs go from one to two with the order list, to three and
    // back when reviewing, down to one on "close by tab", and to two again through quick open.
    // That last tab stays open for the restore run to find.
    m_steps = {
        LoginStep(),
        {"main window", [this](QString &why) {
             // The gate for the steps below, which use Main() and Tabs() without checking for
             // null.
             if (Main() && Tabs() && Tabs()->count() > 0)
                 return StepResult::Done;
             why = QStringLiteral("no main window");
             return StepResult::Wait;
         }},
        {"caption", [this](QString &why) {
             why = Main()->windowTitle();
             return StepResult::Done;
         }},
        {"menu", [this](QString &why) {
             QStringList top;
             for (QAction *action : Main()->menuBar()->actions())
                 top << action->text();
             why = top.join(u' ');
             return MenuAction(QStringLiteral("订单查询")) ? StepResult::Done : StepResult::Wait;
         }},
        {"navigation tab", [this](QString &why) {
             auto *browser = Main()->findChild<QTextBrowser *>(QStringLiteral("wbNavigate"));
             why = QStringLiteral("tabs %1 '%2', page '%3'")
                       .arg(Tabs()->count())
                       .arg(Tabs()->tabText(0))
                       .arg(browser ? browser->documentTitle() : QStringLiteral("-"));
             return browser && !browser->toPlainText().isEmpty() ? StepResult::Done : StepResult::Wait;
         }},
        {"open from menu", [this](QString &why) {
             // Only with the navigation tab alone, so the entry is triggered once and later ticks
             // just wait for the rows.
             if (Tabs()->count() == 1)
                 MenuAction(QStringLiteral("订单查询"))->trigger();
             auto *form = Main()->findChild<QWidget *>(QStringLiteral("TfrmTradeList"));
             auto *grid = form ? form->findChild<QTableView *>() : nullptr;
             // "rows -1" means that no order list or no table in it was found; "rows 0" means a
             // table that is still empty.
             why = QStringLiteral("tabs %1 '%2', rows %3")
                       .arg(Tabs()->count())
                       .arg(Tabs()->tabText(Tabs()->count() - 1))
                       .arg(grid ? grid->model()->rowCount() : -1);
             return grid && grid->model()->rowCount() > 0 ? StepResult::Done : StepResult::Wait;
         }},
        {"review", [this](QString &why) { return Review(why); }},
        {"open from link", [this](QString &why) {
             QTabBar *tabs = Tabs();
             // Selecting the tab and clicking the link take separate ticks: after this click the
             // step waits, and the next try checks that the tab really came to the front.
             if (tabs->currentIndex() != 0) {
                 QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
                 why = QStringLiteral("navigation tab not selected");
                 return StepResult::Wait;
             }
             auto *browser = Main()->findChild<QTextBrowser *>(QStringLiteral("wbNavigate"));
             if (!browser->isVisible()) {
                 why = QStringLiteral("navigation page hidden");
                 return StepResult::Wait;
             }
             // Click the middle of the link's text, as a user would.
             for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
                 for (auto it = block.begin(); !it.atEnd(); ++it) {
                     const QTextFragment fragment = it.fragment();
                     if (fragment.charFormat().anchorHref() != QLatin1String("menu:4001"))
                         continue;
                     QTextCursor cursor(browser->document());
                     // A fragment starting at position 10 with 4 characters puts the cursor at 12.
                     // cursorRect() gives viewport coordinates, which is why the click goes to the
                     // viewport and not to the browser.
                     cursor.setPosition(fragment.position() + fragment.length() / 2);
                     QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(cursor).center());
                     // Lets events queued by the click run first, so that the tab count and
                     // selection reported below include their effect.
                     QCoreApplication::processEvents();
                     why = QStringLiteral("tabs %1, selected %2 '%3'").arg(tabs->count()).arg(tabs->currentIndex()).arg(tabs->tabText(tabs->currentIndex()));
                     return StepResult::Done;
                 }
             }
             why = QStringLiteral("no menu:4001 link on the page");
             return StepResult::Wait;
         }},
        {"screenshot", [this](QString &why) {
             why = qEnvironmentVariable("VARNHOLT_E2E_SCREENSHOT");
             return Main()->grab().save(why, "PNG") ? StepResult::Done : StepResult::Wait;
         }},
        {"close by tab", [this](QString &why) {
             QTabBar *tabs = Tabs();
             if (tabs->count() == 2) {
                 // The widget style decides on which side of a tab its close button sits, so both
                 // are tried.
                 QWidget *button = tabs->tabButton(1, QTabBar::RightSide);
                 if (!button)
                     button = tabs->tabButton(1, QTabBar::LeftSide);
                 if (button)
                     QTest::mouseClick(button, Qt::LeftButton);
             }
             // Whether the order list still exists is only reported; the tab count alone decides
             // the result.
             why = QStringLiteral("tabs %1, order list open: %2")
                       .arg(tabs->count())
                       .arg(Main()->findChild<QWidget *>(QStringLiteral("TfrmTradeList")) ? QStringLiteral("yes") : QStringLiteral("no"));
             return tabs->count() == 1 ? StepResult::Done : StepResult::Wait;
         }},
        {"quick open", [this](QString &why) {
             // Ctrl+K, the search typed as pinyin initials, Enter: the entry opens in its tab.
             auto *popup = qobject_cast<QDialog *>(VisibleTopLevel("QDialog", QStringLiteral("QuickOpen")));
             if (!popup) {
                 // The shortcut is sent again on each tick until the pop-up is visible; the search
                 // is typed on a later tick.
                 Main()->activateWindow();
                 QTest::keyClick(Main(), Qt::Key_K, Qt::ControlModifier);
                 why = QStringLiteral("no quick open pop-up");
                 return StepResult::Wait;
             }
             auto *search = popup->findChild<QLineEdit *>(QStringLiteral("QuickOpenSearch"));
             auto *list = popup->findChild<QAbstractItemView *>(QStringLiteral("QuickOpenList"));
             search->clear();
             QTest::keyClicks(search, QStringLiteral("xstj"));
             const QAbstractItemModel *hits = list->model();
             // Read before Enter is pressed, while the pop-up still shows its hits. For "xstj" the
             // first hit is expected to be 销售统计, with its menu path in column 1.
             why = QStringLiteral("hits %1, first '%2' in '%3'")
                       .arg(hits->rowCount())
                       .arg(hits->index(0, 0).data().toString(), hits->index(0, 1).data().toString());
             QTest::keyClick(search, Qt::Key_Return);
             // Done says only that Enter was sent. The next step checks that the right tab opened.
             return StepResult::Done;
         }},
        {"opened by quick open", [this](QString &why) {
             QTabBar *tabs = Tabs();
             why = QStringLiteral("tabs %1, selected '%2'").arg(tabs->count()).arg(tabs->tabText(tabs->currentIndex()));
             return tabs->count() == 2 && tabs->tabText(1) == QStringLiteral("销售统计") ? StepResult::Done : StepResult::Wait;
         }},
        CloseQuestionStep(),
    };
}

Step Probe::LoginStep()
{
    // Types the account and password but only reports the user name, which shows what the program
    // filled in by itself. The step is done once OK is clicked, so a refused login shows up later,
    // as a main window that never comes.
    return {"login dialog", [this](QString &why) {
             QWidget *dialog = VisibleTopLevel("QDialog", QStringLiteral("TfrmLogin"));
             if (!dialog) {
                 why = QStringLiteral("no login dialog");
                 return StepResult::Wait;
             }
             auto *account = dialog->findChild<QLineEdit *>(QStringLiteral("edtAccount"));
             auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("edtUserName"));
             auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
             why = QStringLiteral("user prefilled '%1'").arg(user->text());
             // keyClicks inserts into the text already there, so a prefilled account has to go
             // first.
             account->clear();
             QTest::keyClicks(account, qEnvironmentVariable("VARNHOLT_E2E_ACCOUNT", QStringLiteral("demo")));
             QTest::keyClicks(password, qEnvironmentVariable("VARNHOLT_E2E_PASSWORD", QStringLiteral("admin123")));
             QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
             return StepResult::Done;
         }};
}

Step Probe::CloseQuestionStep()
{
    return {"close question", [this](QString &why) {
             auto *box = qobject_cast<QMessageBox *>(VisibleTopLevel("QMessageBox"));
             if (!box) {
                 // Closing is left to the event loop, so Tick returns before the question appears.
                 // Called directly, a modal question would keep this step from returning, and no
                 // later tick could answer it.
                 QTimer::singleShot(0, Main(), &QWidget::close);
                 why = QStringLiteral("no close question");
                 return StepResult::Wait;
             }
             why = box->windowTitle() + QStringLiteral(" / ") + box->text();
             QAbstractButton *ok = box->button(QMessageBox::Ok);
             if (!ok)
                 ok = box->buttons().value(0);
             // Also deferred, so that Tick writes this step's "ok" line before the click can end
             // the program. With the button as context object, the click is dropped if the button
             // is destroyed first.
             QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
             return StepResult::Done;
         }};
}

void Probe::BuildRestoreSteps()
{
    m_steps = {
        LoginStep(),
        {"restored tabs", [this](QString &why) {
             QTabBar *tabs = Tabs();
             // No "main window" step comes before this one, so the window and tab bar are checked
             // here. The navigation tab alone is not enough: a second tab must be back.
             if (!Main() || !tabs || tabs->count() < 2) {
                 why = QStringLiteral("tabs %1").arg(tabs ? tabs->count() : -1);
                 return StepResult::Wait;
             }
             QStringList texts;
             for (int i = 0; i < tabs->count(); ++i)
                 texts << tabs->tabText(i);
             // Both texts go into one arg() call, so a "%" sequence in a tab's caption is not
             // taken for a placeholder. Two tabs give, for example, "功能导航,销售统计; selected '销售统计'".
             why = QStringLiteral("%1; selected '%2'").arg(texts.join(u','), tabs->tabText(tabs->currentIndex()));
             return StepResult::Done;
         }},
        CloseQuestionStep(),
    };
}

void StartProbe()
{
    if (qEnvironmentVariableIsEmpty("VARNHOLT_E2E_REPORT"))
        return;
    // Created on the thread that constructs the application object, whose event loop then drives
    // the timer.
    new Probe;   // lives until the process ends
}

} // namespace

// Loading the library registers the function, and Qt calls it while constructing the application
// object, so the program itself needs no code for the probe.
Q_COREAPP_STARTUP_FUNCTION(StartProbe)
