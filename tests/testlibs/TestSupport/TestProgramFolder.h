#pragma once
/// \brief A throw-away program folder for tests: DLL/ holds copies of the chosen test libraries.
///
/// The test libraries are built into one folder of the build tree (never into the program's
/// own DLL/, so they cannot shadow the reference libraries). Copying keeps each test's folder,
/// databases and call logs apart. A library keeps the file name it was built under unless a
/// target name is given (Copy("TestModule.dll", "Orders.dll")).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

class TestProgramFolder
{
public:
    TestProgramFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("DLL")); }

    bool IsValid() const { return m_dir.isValid(); }
    /// The folder without a trailing separator.
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }

    /// Copies a test library from the build tree into DLL/; false when it is not built.
    bool Copy(const QString &builtName, const QString &targetName = QString()) const
    {
        const QString source = QStringLiteral(VARNHOLT_TESTLIBS_DLL_DIR "/") + builtName;
        const QString target = m_dir.filePath(QStringLiteral("DLL/") + (targetName.isEmpty() ? builtName : targetName));
        QFile::remove(target);
        return QFile::copy(source, target);
    }

    /// The lines of a call log written by a test library ("" lines dropped); empty when absent.
    QStringList ReadLog(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    void ClearLog(const QString &name) const { QFile::remove(m_dir.filePath(name)); }

    /// The build tree (set for every test by CTest).
    static QString BuildDir() { return qEnvironmentVariable("VARNHOLT_BUILD_DIR"); }
    /// A stand-in library of the start-up tests (UpCli.dll, Access2Sqlite.dll, counting services, modules).
    static QString StartupLib(const QString &fileName)
    {
        return BuildDir() + QStringLiteral("/tests/testlibs/StartupLibs/") + fileName;
    }

    /// Copies any built file into the folder under a relative name (e.g. "DLL/Local.dll"); false on failure.
    bool Install(const QString &builtFile, const QString &relative) const
    {
        const QString target = FilePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        return QFile::copy(builtFile, target);
    }

    bool WriteFile(const QString &relative, const QByteArray &bytes) const
    {
        const QString target = FilePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    /// Points the start-up stand-ins' call record (VARNHOLT_TEST_RECORD) at this folder's calls.txt.
    void RecordCallsHere() const { qputenv("VARNHOLT_TEST_RECORD", FilePath(QStringLiteral("calls.txt")).toLocal8Bit()); }
    QStringList RecordedCalls() const { return ReadLog(QStringLiteral("calls.txt")); }

private:
    QTemporaryDir m_dir;
};
