#pragma once
// A throwaway program folder for tests: DLL/ and sql/ beside where an executable would be,
// filled with libraries copied from the build tree.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

class TestProgramFolder
{
public:
    TestProgramFolder()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("DLL"));
    }

    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &relative) const { return m_dir.path() + u'/' + relative; }

    /// The build tree (set for every test by CTest).
    static QString BuildDir() { return qEnvironmentVariable("VARNHOLT_BUILD_DIR"); }
    static QString StartupLib(const QString &fileName)
    {
        return BuildDir() + QStringLiteral("/tests/testlibs/StartupLibs/") + fileName;
    }

    /// Copies a built file into the folder under a name (relative, e.g. "DLL/Local.dll").
    void Install(const QString &builtFile, const QString &relative) const
    {
        const QString target = FilePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::copy(builtFile, target))
            QFAIL(qPrintable(QStringLiteral("cannot copy %1 to %2").arg(builtFile, target)));
    }

    void WriteFile(const QString &relative, const QByteArray &bytes) const
    {
        const QString target = FilePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
        file.write(bytes);
    }

    QStringList RecordedCalls() const
    {
        QFile file(FilePath(QStringLiteral("calls.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    /// Points the test libraries' call record at this folder's calls.txt.
    void RecordCallsHere() const { qputenv("VARNHOLT_TEST_RECORD", FilePath(QStringLiteral("calls.txt")).toLocal8Bit()); }

private:
    QTemporaryDir m_dir;
};
