// Where the program writes: a portable program folder (writable, the user's own, not where
// packages install) keeps everything; any other sends the databases, logs and toolbar layout to
// the user's data folder, and settings files are looked for there first. Runs as root too:
// read-only means "no write bits", and root does not own another user's copy. What the program
// keeps is private to the user, older versions' files included.
#include "GlobalMan.h"
#include "LocalUpgrade.h"
#include "ProgramFolder.h"
#include "ServerLocation.h"
#include "ToolBarLayout.h"

#include "ReadOnlyPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    // The initialisers run before the body, so the old value is read before it is overwritten. A
    // null value removes the variable, while an empty one that is not null goes to qputenv.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // qgetenv gives an empty array for a variable that is not set, so m_had is what tells
        // "unset" from "set to nothing" when putting things back.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would put the old value back a second time, possibly after another scope has changed
    // the variable.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Makes the missing parent folders, then replaces any earlier content. Empty bytes still create
// the file and count as success, since 0 written equals 0 wanted.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file below folder, relative to it, sorted.
QStringList FilesBelow(const QString &folder)
{
    // Hidden files are listed as well, so a stray dot file shows up in a comparison. Sorting makes
    // two lists comparable whatever order the file system returns.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The permission bits of path itself (a symbolic link's own are never read).
int Mode(const QString &path)
{
    struct stat info {};
    // lstat looks at the link and not at its target. A path that cannot be examined gives -1,
    // which equals no expected mode, so a missing file fails the comparison. The mask drops the
    // file type and keeps the permission bits: a regular file readable to all gives 0644.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

// Each test works below a fresh temporary folder. Tests that let the code work out the data folder
// first point HOME and XDG_DATA_HOME into it, so the real user's files stay out of play. The
// settings are scoped objects and are put back when the slot returns, even when a failed check
// leaves it early.
class TestDataFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void dataFolder_data();
    void dataFolder();
    void someoneElsesCopy();
    void installedLocation_data();
    void installedLocation();
    void dataFolderMadePrivate_data();
    void dataFolderMadePrivate();
    void settingsLookup_data();
    void settingsLookup();
    void environmentWritesToDataFolder_data();
    void environmentWritesToDataFolder();
    void toolBarLayoutCopiedOnce();
    void serverFile_data();
    void serverFile();

private:
    // init() replaces it before each test, and the assignment deletes the previous folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_root;   // program/, home/, xdg/, etc/
    QString Path(const QString &relative) const { return m_root->filePath(relative); }
};

// Qt Test calls this before each data row too, so no row sees files left by the row before.
void TestDataFolder::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder : {"program", "home", "xdg", "etc"})
        QVERIFY(QDir(m_root->path()).mkpath(QString::fromLatin1(folder)));
}

void TestDataFolder::dataFolder_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("xdgDataHome");   // "<root>" stands for the test's folder; null: unset
    QTest::addColumn<QString>("expected");

    QTest::newRow("writable program folder is the data folder")
        << true << QStringLiteral("<root>/xdg") << QStringLiteral("<root>/program");
    QTest::newRow("read-only: XDG_DATA_HOME")
        << false << QStringLiteral("<root>/xdg") << QStringLiteral("<root>/xdg/varnholt-ol");
    // A null string unsets the variable and the next row's empty literal does not, so the two rows
    // are separate cases. Both must end at .local/share below HOME.
    QTest::newRow("read-only: XDG_DATA_HOME unset")
        << false << QString() << QStringLiteral("<root>/home/.local/share/varnholt-ol");
    QTest::newRow("read-only: XDG_DATA_HOME empty")
        << false << QStringLiteral("") << QStringLiteral("<root>/home/.local/share/varnholt-ol");
    // A relative value would make the data folder depend on the current directory, so the expected
    // path is the same as for an unset variable.
    QTest::newRow("read-only: relative XDG_DATA_HOME is ignored")
        << false << QStringLiteral("xdg") << QStringLiteral("<root>/home/.local/share/varnholt-ol");
    QTest::newRow("read-only: XDG_DATA_HOME with trailing slash")
        << false << QStringLiteral("<root>/xdg/") << QStringLiteral("<root>/xdg/varnholt-ol");
}

void TestDataFolder::dataFolder()
{
    QFETCH(bool, programWritable);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    // Takes the text by value because replace() edits in place; the fetched string keeps its
    // placeholder and can be resolved again.
    const auto resolve = [this](QString text) { return text.replace(QStringLiteral("<root>"), m_root->path()); };
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    // Null is tested before the placeholder is resolved and the text converted, so the row with
    // the unset variable reaches ScopedEnv as a null array.
    const ScopedEnv xdg("XDG_DATA_HOME", xdgDataHome.isNull() ? QByteArray() : QFile::encodeName(resolve(xdgDataHome)));

    const QString program = Path(QStringLiteral("program"));
    // The optional lets only the read-only rows create the object, yet keeps it alive until the
    // slot ends, past the block that fills it.
    std::optional<ReadOnlyPath> readOnly;
    if (!programWritable) {
        readOnly.emplace(program);
        QVERIFY(readOnly->Ok());
    }
    QCOMPARE(FolderWritable(program), programWritable);
    QCOMPARE(DataFolderFor(program), resolve(expected));
    // The same folder spelled with a trailing slash must give the same answer, and no slash may be
    // left over in the result, since the strings are compared exactly.
    QCOMPARE(DataFolderFor(program + u'/'), resolve(expected));
    // In the writable row the expected folder is the program folder, which init() made, so its
    // existence says nothing there.
    QVERIFY2(!QFileInfo::exists(resolve(expected)) || programWritable, "the decision alone must not create the folder");
    if (!programWritable) {
        // In the rows that fall back to HOME, .local/share does not exist yet either, so the
        // missing parents have to be made on the way. The mode is compared exactly: the owner has
        // full access, group and others none.
        MakeDataFolder(resolve(expected));
        QCOMPARE(Mode(resolve(expected)), 0700);
    }
}

void TestDataFolder::someoneElsesCopy()
{
    // Root may write into any folder; a copy that belongs to another user still is not its own.
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_DATA_HOME", QByteArray());
    const QString program = Path(QStringLiteral("program"));
    // With mode 0777 anyone may write here, so the permission bits cannot be what rules the folder
    // out. Only the owner set by the next line can, and that is why FolderWritable() says yes
    // while IsPortableFolder() says no.
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0777) == 0);
    QVERIFY(::chown(QFile::encodeName(program).constData(), 65534, 65534) == 0);
    QVERIFY(FolderWritable(program));
    QVERIFY(!IsPortableFolder(program));
    QCOMPARE(DataFolderFor(program), Path(QStringLiteral("home/.local/share/varnholt-ol")));
}

void TestDataFolder::installedLocation_data()
{
    QTest::addColumn<QString>("folder");   // "<root>" stands for the test's folder
    QTest::addColumn<bool>("installed");
    QTest::newRow("the package's folder") << QStringLiteral("/opt/varnholt-ol") << true;
    QTest::newRow("below /usr") << QStringLiteral("/usr/local/lib/varnholt-ol") << true;
    QTest::newRow("/opt itself") << QStringLiteral("/opt") << true;
    // The match has to end at a path separator; comparing only the leading characters would take
    // /optional for /opt.
    QTest::newRow("a name that only starts like /opt") << QStringLiteral("/optional/varnholt-ol") << false;
    // The text starts with /usr, but the path resolves to /home/u/varnholt-ol, so the dots must be
    // resolved before the comparison.
    QTest::newRow("dot-dot out of /usr") << QStringLiteral("/usr/../home/u/varnholt-ol") << false;
    // Here opt is a folder further down the path; only one at the root counts.
    QTest::newRow("an unpacked copy elsewhere") << QStringLiteral("<root>/opt/varnholt-ol") << false;
    // The path's own text lies in the test's folder and only the link's target is below /usr, so
    // links have to be followed.
    QTest::newRow("a link into /usr") << QStringLiteral("<root>/usr-link") << true;
}

void TestDataFolder::installedLocation()
{
    QFETCH(QString, folder);
    QFETCH(bool, installed);
    // QFile::link takes the target first and the link's name second. The link is made for each
    // row, though only the last one uses it.
    QVERIFY(QFile::link(QStringLiteral("/usr/share"), Path(QStringLiteral("usr-link"))));
    folder.replace(QStringLiteral("<root>"), m_root->path());
    QCOMPARE(IsInstalledLocation(folder), installed);
}

void TestDataFolder::dataFolderMadePrivate_data()
{
    QTest::addColumn<bool>("portable");
    QTest::newRow("the user's data folder") << false;
    QTest::newRow("a portable program folder") << true;
}

void TestDataFolder::dataFolderMadePrivate()
{
    // What an older version left readable to all is the user's alone after the start.
    QFETCH(bool, portable);
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("xdg"))));
    const QString program = Path(QStringLiteral("program"));
    // In the portable row both names mean one folder, so shipped files and the user's files lie
    // side by side and have to be told apart by the code under test.
    const QString data = portable ? program : Path(QStringLiteral("xdg/varnholt-ol"));
    QVERIFY(WriteFile(program + QStringLiteral("/ToolBarCfg.ini"), "[Config]\nBtnCount=0\n"));
    QVERIFY(WriteFile(program + QStringLiteral("/DLL/Local.dll"), "shipped"));
    for (const char *name : {"config.db", "server.db", "server.db-journal", "Log/2001-01-01.log"})
        QVERIFY(WriteFile(data + u'/' + QString::fromLatin1(name), QByteArray()));   // an empty file is an empty database
    QVERIFY(WriteFile(Path(QStringLiteral("elsewhere.txt")), "not ours"));
    // The link lies among the user's files but points outside them. Changing a mode by path
    // follows links, so a walk that does not look for them would alter elsewhere.txt.
    QVERIFY(QFile::link(Path(QStringLiteral("elsewhere.txt")), data + QStringLiteral("/link.txt")));
    const QStringList folders{data, data + QStringLiteral("/Log"), program + QStringLiteral("/DLL")};
    // Sets the starting modes explicitly, so the outcome does not depend on the umask of whoever
    // runs the test.
    for (const QString &folder : folders)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    // The result is not checked, because some of the listed names do not exist below the chosen
    // folder. chmod follows links, so link.txt brings elsewhere.txt to 0644 in both rows, the
    // value it must still have at the end.
    for (const QString &file : FilesBelow(program) + FilesBelow(data) + QStringList{QStringLiteral("../elsewhere.txt")})
        ::chmod(QFile::encodeName(QDir(portable ? program : data).filePath(file)).constData(), 0644);
    // The program folder becomes read-only only now, after the files in it have been written and
    // given their modes.
    std::optional<ReadOnlyPath> readOnly;
    if (!portable) {
        readOnly.emplace(program);
        QVERIFY(readOnly->Ok());
    }

    {
        // Constructing the environment is what tightens the modes; nothing else is called. The
        // block ends it before the modes are read.
        TGlobalMan man(program);
        QCOMPARE(man.DataFolder(), data);
    }
    for (const char *name : {"config.db", "server.db", "server.db-journal", "Log/2001-01-01.log"})
        QVERIFY2(Mode(data + u'/' + QString::fromLatin1(name)) == 0600, name);
    QCOMPARE(Mode(data + QStringLiteral("/Log")), 0700);
    QCOMPARE(Mode(data), portable ? 0755 : 0700);   // a portable folder's own mode is its owner's
    QCOMPARE(Mode(Path(QStringLiteral("elsewhere.txt"))), 0644);   // not through a link
    if (portable) {   // the shipped files are the program's, not the user's data
        QCOMPARE(Mode(program + QStringLiteral("/ToolBarCfg.ini")), 0644);
        QCOMPARE(Mode(program + QStringLiteral("/DLL")), 0755);
    }
}

void TestDataFolder::settingsLookup_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QStringList>("present");   // folders holding DataModule.ini: user, etc, program
    QTest::addColumn<QString>("expected");      // the folder whose file is read

    const QStringList all{QStringLiteral("user"), QStringLiteral("etc"), QStringLiteral("program")};
    QTest::newRow("read-only: user first") << false << all << QStringLiteral("user");
    QTest::newRow("read-only: then /etc") << false << QStringList{QStringLiteral("etc"), QStringLiteral("program")} << QStringLiteral("etc");
    QTest::newRow("read-only: then the program folder") << false << QStringList{QStringLiteral("program")} << QStringLiteral("program");
    // With no file anywhere the answer is still a full path and not an empty string.
    QTest::newRow("read-only: none, the user's path") << false << QStringList{} << QStringLiteral("user");
    QTest::newRow("portable: beside the executable only") << true << all << QStringLiteral("program");
    // The program folder's path is expected although the file is missing there and present in both
    // other places, so a portable copy does not fall back to them.
    QTest::newRow("portable: others are not read") << true << QStringList{QStringLiteral("user"), QStringLiteral("etc")} << QStringLiteral("program");
}

void TestDataFolder::settingsLookup()
{
    QFETCH(bool, programWritable);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("xdg"))));
    const QMap<QString, QString> folders{{QStringLiteral("user"), Path(QStringLiteral("xdg/varnholt-ol"))},
                                         {QStringLiteral("etc"), Path(QStringLiteral("etc"))},
                                         {QStringLiteral("program"), Path(QStringLiteral("program"))}};
    // Written before the program folder is made read-only below. Without an entry in present a
    // folder gets no file, and the user's data folder is then not created at all.
    for (const QString &which : present)
        QVERIFY(WriteFile(folders[which] + QStringLiteral("/DataModule.ini"), "[Server]\nUri=sqlite:" + which.toUtf8() + ".db\n"));
    std::optional<ReadOnlyPath> readOnly;
    if (!programWritable) {
        readOnly.emplace(folders[QStringLiteral("program")]);
        QVERIFY(readOnly->Ok());
    }
    // The system-wide folder is passed as an argument, which lets the test put its own etc in that
    // place.
    QCOMPARE(FindSettingsFile(QStringLiteral("DataModule.ini"), folders[QStringLiteral("program")], folders[QStringLiteral("etc")]),
             folders[expected] + QStringLiteral("/DataModule.ini"));
}

void TestDataFolder::environmentWritesToDataFolder_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::newRow("portable") << true;
    QTest::newRow("read-only program folder") << false;
}

void TestDataFolder::environmentWritesToDataFolder()
{
    QFETCH(bool, programWritable);
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("xdg"))));
    const QString program = Path(QStringLiteral("program"));
    const QString expectedData = programWritable ? program : Path(QStringLiteral("xdg/varnholt-ol"));
    // A script that fails leaves its report in Log/ of the data folder.
    QVERIFY(WriteFile(program + QStringLiteral("/sql/1.sql"), "create table LocalCfg (Key text primary key, Value text);\n"
                                                             "this is no sql;\n"));
    // Taken before the environment runs, so that the comparison at the end shows a file added to
    // the read-only folder.
    const QStringList shipped = FilesBelow(program);
    std::optional<ReadOnlyPath> readOnly;
    if (!programWritable) {
        readOnly.emplace(program);
        QVERIFY(readOnly->Ok());
    }
    {
        TGlobalMan man(program);
        QCOMPARE(man.ProgramFolder(), program);
        QCOMPARE(man.DataFolder(), expectedData);
        // AppPath ends in a slash, while ProgramFolder() does not.
        QCOMPARE(man.GetGlobalConst()->AppPath, program + u'/');   // the modules read their pages there
        // The first line of the script is valid and the second is not, so the call must return
        // false and have something to report.
        QVERIFY(!ApplySqlScript(man, QStringLiteral("1.sql")));
    }
    const QStringList written = FilesBelow(expectedData);
    for (const char *name : {"config.db", "Local.db", "Init.db"})
        QVERIFY2(written.contains(QString::fromLatin1(name)), qPrintable(written.join(u' ')));
    // Exactly one log named by its date is expected, directly in Log/; the anchors keep out longer
    // names and deeper folders.
    QVERIFY2(written.filter(QRegularExpression(QStringLiteral("^Log/\\d{4}-\\d\\d-\\d\\d\\.log$"))).size() == 1,
             qPrintable(written.join(u' ')));
    // In the portable row the databases and the log belong in this very folder, so its list has to
    // differ there.
    if (!programWritable)
        QCOMPARE(FilesBelow(program), shipped);
}

void TestDataFolder::toolBarLayoutCopiedOnce()
{
    const QString program = Path(QStringLiteral("program"));
    const QString data = Path(QStringLiteral("xdg/varnholt-ol"));
    const QByteArray shippedLayout = "[Config]\nBtnCount=1\n0=订单查询,4001\n";
    QVERIFY(WriteFile(program + QStringLiteral("/ToolBarCfg.ini"), shippedLayout));
    // The shipped file is made read-only, 0440. QFile::copy hands the source's permissions on to
    // the copy, so a plain copy would leave the user with a layout that cannot be saved.
    QVERIFY(QFile::setPermissions(program + QStringLiteral("/ToolBarCfg.ini"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(QDir().mkpath(data));

    // Portable: the program folder's own file, nothing copied.
    QCOMPARE(ToolBarCfgFilePathIn(program, program), program + QStringLiteral("/ToolBarCfg.ini"));

    // The data folder holds no layout yet, so this call makes the copy and returns its path.
    const QString path = ToolBarCfgFilePathIn(program, data);
    QCOMPARE(path, data + QStringLiteral("/ToolBarCfg.ini"));
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), shippedLayout);
    // Closed so that the same QFile can be opened again below, once the file has been rewritten.
    copy.close();
    QVERIFY2(QFile::permissions(path) & QFileDevice::WriteOwner, "the user's copy must be writable");
    // The source lets its group read, but the copy must not: both read bits have to be gone.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // The user's own layout is kept from then on.
    QVERIFY(WriteFile(path, "[Config]\nBtnCount=0\n"));
    // The second call finds a file in place and must leave it alone. Had it copied again, the
    // content would be back to BtnCount=1.
    QCOMPARE(ToolBarCfgFilePathIn(program, data), path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("[Config]\nBtnCount=0\n"));
}

void TestDataFolder::serverFile_data()
{
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("expected");       // relative to the test's folder
    QTest::addColumn<bool>("dataFolderMade");    // the user's data folder exists afterwards

    QTest::newRow("portable: beside the executable") << true << QStringLiteral("sqlite:server.db") << QStringLiteral("program/server.db") << false;
    QTest::newRow("read-only: in the user's folder") << false << QStringLiteral("sqlite:server.db") << QStringLiteral("xdg/varnholt-ol/server.db") << true;
    QTest::newRow("read-only: sub-folder of the user's") << false << QStringLiteral("sqlite:shop/a.db") << QStringLiteral("xdg/varnholt-ol/shop/a.db") << true;
    QTest::newRow("read-only: absolute path untouched") << false << QStringLiteral("sqlite:<root>/etc/b.db") << QStringLiteral("etc/b.db") << false;
    // A server that is not a file has no path, so the expected value is empty and the lookup must
    // leave the disk as it was.
    QTest::newRow("read-only: PostgreSQL makes no folder") << false << QStringLiteral("postgresql://db.example.com/shop") << QString() << false;
}

void TestDataFolder::serverFile()
{
    QFETCH(bool, programWritable);
    QFETCH(QString, uri);
    QFETCH(QString, expected);
    QFETCH(bool, dataFolderMade);
    const ScopedEnv home("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("xdg"))));
    const QString program = Path(QStringLiteral("program"));
    std::optional<ReadOnlyPath> readOnly;
    if (!programWritable) {
        readOnly.emplace(program);
        QVERIFY(readOnly->Ok());
    }
    // The fetched uri is the slot's own copy, so it can be edited in place.
    const TServerLocation location = LocateServer(uri.replace(QStringLiteral("<root>"), m_root->path()), program);
    // An empty expectation must not go through Path(), which would turn it into a path that is not
    // empty.
    QCOMPARE(location.sqlitePath, expected.isEmpty() ? QString() : Path(expected));
    // Nothing but LocateServer() could have made this folder, since the slot itself writes no file
    // there.
    QCOMPARE(QFileInfo(Path(QStringLiteral("xdg/varnholt-ol"))).isDir(), dataFolderMade);
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
