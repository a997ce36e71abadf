/*
 * Answers data requests from a SQLite file in the program folder and logs each one, so a test
 * controls both the data and the failures through tables in that file. Each request is logged
 * first, then opens its own connection, then checks for a table that orders a failure, and only
 * after that runs its SQL. No connection or row is kept between calls.
 */
#include "FixtureDataModule.h"

#include "CallLog.h"
#include "VarnholtIntf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

QString ProgramFolder()
{
    // The session's folder first: a library file of a removed folder can be mapped again for a
    // new copy that happens to get the same inode, and would then report the old path.
    if (const TGlobalConst *session = SessionGlobalConst(); session && !session->AppPath.isEmpty())
        return session->AppPath;
    // Asks the loader which file this function was mapped from, which gives the library's own
    // path. The current directory is the last resort when that is unknown.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ProgramFolder), &info) == 0 || !info.dli_fname)
        return QDir::currentPath();
    // <program folder>/DLL/DataModule.dll
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().absoluteFilePath(QStringLiteral(".."));
}

// Turns parameters into text for the log only; the query itself is bound to the original variants.
QStringList ParamTexts(const QVariantList &params)
{
    QStringList texts;
    for (const QVariant &p : params)
        texts.append(p.toString());
    return texts;
}

class FixtureDataModule final : public IDataModuleIntf
{
public:
    QString ServerName() const override { return QStringLiteral("fixture"); }

    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override
    {
        // Logged before anything can throw, so a request that fails still appears in the log.
        Log(QStringLiteral("OpenParam"), QStringList{request->FSQL} + ParamTexts(params));
        TLocalConnection db;
        Connect(db);
        ThrowWhenFailOpen(db);
        request->FDataSet = db.OpenQuery(request->FSQL, params);
    }

    qint64 ExecParamSQL(const QString &sql, const QVariantList &params) override
    {
        Log(QStringLiteral("ExecParam"), QStringList{sql} + ParamTexts(params));
        TLocalConnection db;
        Connect(db);
        db.ExecSQL(sql, params);
        // changes() counts rows for one connection only, so it has to run on the same db as the
        // statement before it.
        return db.OpenQuery(QStringLiteral("select changes() as n"))->FieldAsInteger(QStringLiteral("n"));
    }

    void OpenRequest(TBaseOpenRequest *request) override
    {
        const QString text = request->GetRequestText();
        Log(QStringLiteral("Open"), {text});
        TLocalConnection db;
        Connect(db);
        ThrowWhenFailOpen(db);
        request->FDataSet = db.OpenQuery(text);
    }

    void ExecRequest(TBaseExecRequest *request) override
    {
        Log(QStringLiteral("Exec"), {request->GetRequestText()});
        TLocalConnection db;
        Connect(db);
        if (HasTable(db, QStringLiteral("FailExec")))
            throw ShellException(QStringLiteral("FailExec"));
    }

private:
    static void Log(const QString &operation, const QStringList &args)
    {
        AppendCallLine(Folder() + QStringLiteral("/datamodule-calls.txt"), operation, args);
    }
    static void Connect(TLocalConnection &db) { db.Open(Folder() + QStringLiteral("/fixture.db")); }
    // Resolves the ".." of the fallback path: "/p/DLL/.." becomes "/p".
    static QString Folder() { return QDir::cleanPath(ProgramFolder()); }

    static bool HasTable(TLocalConnection &db, const QString &name)
    {
        return !db.OpenQuery(QStringLiteral("select name from sqlite_master where type = 'table' and name = ?"), {name})
                    ->IsEmpty();
    }
    // The table's presence alone triggers the failure. With no row or no Message column the text
    // is "FailOpen", otherwise it is the first row's Message.
    static void ThrowWhenFailOpen(TLocalConnection &db)
    {
        if (!HasTable(db, QStringLiteral("FailOpen")))
            return;
        const auto rows = db.OpenQuery(QStringLiteral("select * from FailOpen"));
        throw ShellException(rows->IsEmpty() || !rows->HasField(QStringLiteral("Message"))
                                 ? QStringLiteral("FailOpen")
                                 : rows->FieldAsString(QStringLiteral("Message")));
    }
};

} // namespace

VARNHOLT_MODULE_EXPORT IDataModuleIntf *QueryInterFace()
{
    // One static instance for the library's lifetime; callers get a pointer they must not delete.
    static FixtureDataModule module;
    return &module;
}
