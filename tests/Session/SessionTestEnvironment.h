#pragma once
// A program folder with a live global environment for the session tests: config.db with
// LocalCfg, the chosen test libraries in DLL/, and fixture.db for the fixture data module.
#include "Global.h"
#include "TestProgramFolder.h"
#include "VarnholtIntf.h"

#include <QFile>
#include <QtTest>
#include <memory>

class SessionTestEnvironment
{
public:
    enum Library { DataModule = 1, LoginModule = 2, CacheMan = 4 };

    explicit SessionTestEnvironment(int libraries = DataModule | LoginModule)
    {
        if (libraries & DataModule)
            QVERIFY(m_folder.Copy(QStringLiteral("DataModule.dll")));
        if (libraries & LoginModule)
            QVERIFY(m_folder.Copy(QStringLiteral("Local.dll")));
        if (libraries & CacheMan)
            QVERIFY(m_folder.Copy(QStringLiteral("CacheMan.dll")));
        m_man = std::make_unique<TGlobalMan>(m_folder.Path());
        Session().ConfigDB->ExecSQL(QStringLiteral("create table LocalCfg (CfgKey text, CfgValue text)"));
        Session().UserID = 1001;
        Session().UserName = QStringLiteral("kefu");
        Session().GroupID = 2;
        m_fixture.Open(m_folder.FilePath(QStringLiteral("fixture.db")));
    }
    TGlobalMan &Environment() const { return *m_man; }
    TGlobalConst &Session() const { return *m_man->GetGlobalConst(); }
    TConfigStore &Config() const { return m_man->Config(); }
    const TestProgramFolder &Folder() const { return m_folder; }
    /// The server database the fixture data module answers from.
    TLocalConnection &Fixture() { return m_fixture; }
    /// Creates the server's tables in fixture.db, as the SQLite back end does.
    void LoadServerSchema()
    {
        QFile file(QStringLiteral(VARNHOLT_SERVER_SCHEMA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1String("--")))
                continue;
            line.replace(QStringLiteral("{AUTOID}"), QStringLiteral("integer primary key autoincrement"));
            line.replace(QStringLiteral("{TIMESTAMP}"), QStringLiteral("text"));
            line.replace(QStringLiteral("{NOW}"), QStringLiteral("(datetime('now', 'localtime'))"));
            m_fixture.ExecSQL(line);
        }
    }

    /// SQL texts the data module was asked to open, and function calls it was asked to run.
    QStringList OpenedSql() const { return Fields(QStringLiteral("Open")); }
    QStringList ExecutedRequests() const { return Fields(QStringLiteral("Exec")); }
    /// Calls the test login module received, as "<operation>\t<args...>".
    QStringList LoginCalls() const
    {
        QStringList calls = m_folder.ReadLog(QStringLiteral("login-calls.txt"));
        calls.removeAll(QStringLiteral("InitModuleDLL"));
        return calls;
    }

private:
    QStringList Fields(const QString &operation) const
    {
        QStringList texts;
        for (const QString &line : m_folder.ReadLog(QStringLiteral("datamodule-calls.txt"))) {
            if (line.startsWith(operation + u'\t'))
                texts.append(line.mid(operation.size() + 1));
        }
        return texts;
    }

    TestProgramFolder m_folder;
    std::unique_ptr<TGlobalMan> m_man;
    TLocalConnection m_fixture;
};
