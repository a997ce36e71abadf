// The sound player, through the real sound library, says nothing on its own: no audio device,
// a missing file or a file that is no sound all pass without a message. A short silent wave
// file keeps this harmless on a machine that does have a device. A sound library that is not
// there is reported once and leaves the player silent.
#include "SoundPlayer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray SilentWave(int milliseconds)
{
    constexpr quint32 kRate = 8000;
    const QByteArray samples(int(kRate * milliseconds / 1000) * 2, '\0');
    QByteArray wav;
    const auto u32 = [&](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF");
    u32(36 + quint32(samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);            // PCM
    u16(1);            // mono
    u32(kRate);
    u32(kRate * 2);    // bytes per second
    u16(2);            // block align
    u16(16);           // bits per sample
    wav.append("data");
    u32(quint32(samples.size()));
    return wav + samples;
}

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT
private slots:
    void quietWhateverTheFile_data();
    void quietWhateverTheFile();
    void missingLibraryReportedOnce();
};

void TestSoundPlayer::quietWhateverTheFile_data()
{
    QTest::addColumn<QByteArray>("content");   // null: no file
    QTest::newRow("silent wave") << SilentWave(100);
    QTest::newRow("no sound") << QByteArray("RIFF but not a wave");
    QTest::newRow("missing file") << QByteArray();
}

void TestSoundPlayer::quietWhateverTheFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NewTrade.wav"));
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    SoundLibraryPlayer player(QStringLiteral(VARNHOLT_SOUND_LIBRARY), std::chrono::seconds(5));
    player.PlayToEnd(path);
    player.PlayToEnd(path);
    QVERIFY(QFileInfo::exists(path) == !content.isNull());
}

void TestSoundPlayer::missingLibraryReportedOnce()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("NewTrade.wav"));
    QFile file(wav);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SilentWave(100));
    file.close();
    SoundLibraryPlayer player(dir.filePath(QLatin1String(SoundLibrary::FileName)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No sounds: .*libVarnholtSound\\.so")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    player.PlayToEnd(wav);
    player.PlayToEnd(wav);
}

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
