#pragma once
/// \brief A fresh embedded demo server per test, reached through the real DataModule.dll, and a
/// session record with its own config.db.
#include <QLibrary>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

#include "VarnholtIntf.h"

/// Records what modules ask of the shell.
class RecordingModuleMan : public IModuleManIntf
{
public:
    IModuleIntf *GetModuleIntf(const QString &) override { return nullptr; }
    void OpenMenuById(qint32 menuId) override { openedMenus.append(menuId); }
    void ShowToolBarCfg() override { ++toolBarCfgShown; }
    QWidget *GetMenuForm(const char *, qint32) override { return nullptr; }

    QVector<qint32> openedMenus;
    int toolBarCfgShown = 0;
};

class DemoServer
{
    QTemporaryDir m_dir;   // first made, last removed: the session's config.db lives in it

public:
    /// uri: empty for a new embedded server in the temporary folder.
    explicit DemoServer(const QString &uri = QString())
        : m_library(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/DataModule.dll"))
    {
        using Create = IDataModuleIntf *(*)(const char *);
        auto create = reinterpret_cast<Create>(m_library.resolve("CreateDataModule"));
        m_destroy = reinterpret_cast<Destroy>(m_library.resolve("DestroyDataModule"));
        const QString serverUri = uri.isEmpty() ? QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("server.db")) : uri;
        if (create && m_destroy)
            m_dataModule = create(serverUri.toUtf8().constData());

        session.AppPath = m_dir.path() + QLatin1Char('/');
        session.LocalPageSize = 30;
        session.ConfigDB = new TLocalConnection;
        session.ConfigDB->Open(m_dir.filePath(QStringLiteral("config.db")));
        session.ConfigDB->ExecSQL(QStringLiteral("create table if not exists LocalCfg (CfgKey varchar(100) not null, CfgValue text)"));
    }
    ~DemoServer()
    {
        if (m_dataModule)
            m_destroy(m_dataModule);
    }

    IDataModuleIntf *DataModule() const { return m_dataModule; }
    QString Folder() const { return m_dir.path(); }

    /// One query's rows, straight through the data module.
    std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params = {}) const
    {
        TOpenSQLRequest request(sql);
        m_dataModule->OpenParamRequest(&request, params);
        return std::move(request.FDataSet);
    }
    qint64 Count(const QString &sql, const QVariantList &params = {}) const
    {
        auto rows = Query(sql, params);
        return rows->FieldValue(rows->FieldNames().value(0)).toLongLong();
    }
    /// A fingerprint of the tables a login may read: a failed login must leave it unchanged.
    QString TablesFingerprint() const
    {
        QStringList parts;
        for (const char *table : {"G_Account", "G_SysUser", "G_CfgRightDetail", "g_cfgrightList", "G_SysLoginLog"}) {
            auto rows = Query(QStringLiteral("select * from %1").arg(QLatin1String(table)));
            for (const TDataSet::Row &row : rows->AllRows())
                for (const QVariant &value : row)
                    parts.append(value.toString());
        }
        return parts.join(u'|');
    }

    TGlobalConst session;
    RecordingModuleMan moduleMan;

private:
    using Destroy = void (*)(IDataModuleIntf *);
    QLibrary m_library;
    Destroy m_destroy = nullptr;
    IDataModuleIntf *m_dataModule = nullptr;
};
