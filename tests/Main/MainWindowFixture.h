/*
 * Lets a test run the real main window against a database made for that test alone. The
 * constructor copies the libraries, fills fixture.db and diverts message boxes into prompts; Start
 * then builds the environment, sets user 1 as logged in and shows the window. Extra tables go in
 * through Fixture and local settings through localCfg, both before the window is created, so that
 * it finds them when it first reads.
 */
#pragma once
// A program folder with the test libraries, fixture.db holding a small menu, the global
// environment and the real main window.
#include "AppMessageBox.h"
#include "WindowPart.h"
#include "GlobalMan.h"
#include "MainForm.h"
#include "TestProgramFolder.h"
#include "VarnholtIntf.h"

#include <QAction>
#include <QPointer>
#include <QtTest>
#include <memory>

// One message box the program asked for, kept so that a test can check it afterwards.
struct Prompt
{
    QString caption;
    QString message;
    int buttons = -1;
};

class MainWindowFixture
{
public:
    // Rights of user 1: group 1 holds 10..13, group 2 holds 10 and 20.
    explicit MainWindowFixture(const QStringList &libraries = {"DataModule.dll", "Local.dll", "TestModule.dll"})
    {
        // The libraries must be in the folder before TGlobalMan starts on it. QVERIFY2 returns
        // from the constructor at the first one missing, so the tables below are not made then.
        for (const QString &lib : libraries)
            QVERIFY2(folder.Copy(lib), qPrintable(lib + " is not built"));
        Fixture(QStringLiteral(
            "create table G_CfgMenuList (MenuID integer, DLLName varchar(100), ShowType integer not null default 0,"
            " RightID integer not null default 0, MenuCaption varchar(100), ImageIndex integer not null default 0,"
            " MenuSite varchar(20) not null, ShortCut integer not null default 0, Hint varchar(200))"));
        Fixture(QStringLiteral("create table G_CfgRightDetail (RightDetailID integer primary key, UserID integer,"
                               " GroupID integer, RightID integer, KeyValue varchar(10), RecFlag integer)"));
        Fixture(QStringLiteral("create table g_cfgsys (CfgSysID integer primary key, UserID integer, CfgKey text,"
                               " CfgValue text, RecFlag integer)"));
        // What the status bar, the post-login steps and the new-order alert read.
        Fixture(QStringLiteral("create table G_CfgRightGroup (UserID integer, GroupID integer, GroupName text,"
                               " RecFlag integer)"));
        Fixture(QStringLiteral("insert into G_CfgRightGroup values (1, 1, '测试组', 1)"));
        Fixture(QStringLiteral("create table G_CfgShopList (ShopID integer primary key, UserID integer,"
                               " ShopName text, RecFlag integer)"));
        Fixture(QStringLiteral("insert into G_CfgShopList (UserID, ShopName, RecFlag) values (1, '店铺', 1)"));
        Fixture(QStringLiteral("create table G_TradeList (TradeID integer primary key, UserID integer,"
                               " RecFlag integer, PostTime text)"));
        // Values in the column order of G_CfgMenuList, with the depth in the length of MenuSite:
        // 'AA' hangs under 'A'. The fourth value is the right needed: 子账号授权 needs 20, which only
        // group 2 holds, while 0 needs none. 16467 is 0x4053, Ctrl+S.
        const char *rows[] = {
            "0,'',0,0,'订单',0,'A',0,''",
            "1001,'TestModule.dll',0,10,'窗口一',1,'AA',16467,'第一个窗口'",
            "1001,'TestModule.dll',0,10,'窗口二',0,'AB',0,''",
            "1001,'TestModule.dll',0,10,'窗口三',0,'AC',0,''",
            "1002,'TestModule.dll',0,11,'拒绝关闭',0,'AD',0,''",
            "1004,'TestModule.dll',0,12,'自行关闭',0,'AE',0,''",
            "0,'',0,0,'-',0,'AF',0,''",
            "1003,'TestModule.dll',1,13,'对话框',0,'AG',0,''",
            "1005,'TestModule.dll',1,13,'模态窗口',0,'AH',0,''",
            "1099,'TestModule.dll',0,10,'未知',0,'AI',0,''",
            "2000,'Other.dll',0,10,'窗口一',0,'AJ',0,''",
            "1001,'TestModule.dll',0,10,'功能导航',0,'AK',0,''",
            "0,'',0,0,'系统',0,'B',0,''",
            "1001,'TestModule.dll',0,20,'子账号授权',0,'BA',0,''",
            "1001,'TestModule.dll',0,0,'邮件发送列表',0,'BB',0,''",
            "1001,'TestModule.dll',0,10,'R&D',0,'BC',0,''",
        };
        for (const char *row : rows)
            Fixture(QStringLiteral("insert into G_CfgMenuList values (%1)").arg(QString::fromUtf8(row)));
        // Only the first pair names its type; the compiler deduces the list from it and converts
        // the others.
        for (const auto &[group, right] : {std::pair{1, 10}, {1, 11}, {1, 12}, {1, 13}, {2, 10}, {2, 20}})
            Fixture(QStringLiteral("insert into G_CfgRightDetail (UserID, GroupID, RightID, KeyValue, RecFlag)"
                                   " values (1, %1, %2, '1', 1)").arg(group).arg(right));
        // Nobody can answer a real box during a test. The answer is read at each prompt, so a test
        // may change it between two of them.
        SetAppMessageBoxPrompt([this](const QString &caption, const QString &message, int buttons) {
            prompts.append({caption, message, buttons});
            return answer;
        });
    }

    // The window goes first because it works on the environment. The prompt hook goes last, since
    // closing may still ask something, and it must go because it captures this.
    ~MainWindowFixture()
    {
        delete form.data();
        environment.reset();
        SetAppMessageBoxPrompt({});
    }

    void Fixture(const QString &sql) const
    {
        // The connection lives for this one statement, so none is held open between the fixture
        // and the program.
        TLocalConnection db;
        db.Open(folder.FilePath(QStringLiteral("fixture.db")));
        db.ExecSQL(sql);
    }

    /// The environment with a logged-in user, and local settings written before the window reads them.
    void StartEnvironment(qint32 groupId = 1, const QStringList &localCfg = {})
    {
        // CreateForm dereferences this environment, so StartEnvironment has to come before it.
        environment = std::make_unique<TGlobalMan>(folder.Path());
        TGlobalConst *session = environment->GetGlobalConst();
        session->UserID = 1;
        session->UserName = QStringLiteral("tester");
        session->GroupID = groupId;
        session->ConfigDB->ExecSQL(QStringLiteral("create table LocalCfg (CfgKey varchar(100) not null, CfgValue text)"));
        for (const QString &pair : localCfg) {
            // Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c".
            const qsizetype eq = pair.indexOf(u'=');
            session->ConfigDB->ExecSQL(QStringLiteral("insert into LocalCfg values (?, ?)"),
                                       {pair.left(eq), pair.mid(eq + 1)});
        }
    }

    TfrmMain *CreateForm()
    {
        form = TfrmBase::Create<TfrmMain>(*environment);
        return form;
    }

    /// Environment, window, shown: the state after a login.
    TfrmMain *Start(qint32 groupId = 1, const QStringList &localCfg = {})
    {
        StartEnvironment(groupId, localCfg);
        CreateForm();
        form->show();
        // Handles the events that showing the window has posted, so that a test starts from a
        // settled window.
        QCoreApplication::processEvents();
        return form;
    }

    QAction *Item(const QString &caption) const
    {
        // Compares the stored caption, not the action's text, where an ampersand is doubled: "R&D"
        // is found as written. Of two items with one caption, such as 窗口一, the first in menu order
        // is returned; without a match the result is null.
        for (QAction *item : form->MenuItems()) {
            if (MenuItemCaption(item) == caption)
                return item;
        }
        return nullptr;
    }

    QStringList MenuCaptions() const
    {
        QStringList captions;
        for (QAction *item : form->MenuItems())
            captions.append(MenuItemCaption(item));
        return captions;
    }

    int LogCount(const QString &log, const QString &line) const { return int(folder.ReadLog(log).count(line)); }

    // Declared first and so destroyed last, when the environment no longer uses the folder.
    TestProgramFolder folder;
    std::unique_ptr<TGlobalMan> environment;
    // Turns null if the window is destroyed elsewhere, so the destructor does not delete it twice.
    QPointer<TfrmMain> form;
    QList<Prompt> prompts;
    int answer = IDOK;
};

/// The strip of the main window's tabs.
inline TPageTabBar *Tabs(TfrmMain *form)
{
    return Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->TabBar();
}

/// The captions of the open module windows, in tab order.
inline QStringList ChildCaptions(TfrmMain *form)
{
    QStringList captions;
    for (QWidget *child : form->ChildForms())
        captions.append(child->windowTitle());
    return captions;
}
