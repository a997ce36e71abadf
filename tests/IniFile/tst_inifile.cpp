// The INI class under the toolbar layout: values verbatim, the rest of the file kept, encodings.
#include "IniFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
// Gives text as the bytes of a GBK-era file: Chinese characters of the GBK set have the same two
// bytes in GB18030. The converter is looked up by name, so whether it exists depends on the Qt
// build; without one the result is a null array.
QByteArray Gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.isValid() ? QByteArray(encoder(text)) : QByteArray();
}

// A file that is missing or can't be opened gives the same empty result as an empty file. There is
// no text mode, so CR and LF arrive as they are on disk and comparisons are exact.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// UTF-16 code units as they are, an unpaired surrogate included (an encoder would replace it).
QByteArray Utf16(const QString &text, bool bigEndian)
{
    // Starts with U+FEFF in the chosen byte order. Neither literal holds a zero byte, so building
    // the array from a C string takes both bytes.
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (const QChar c : text) {
        // Each half is appended with an explicit length of 1, because ASCII has a zero high byte:
        // 'k' is 6B 00 in little-endian, and an append that stops at NUL would lose the 00.
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// Half of a surrogate pair without its partner. UTF-8 has no form for it, so text holding it can't
// be converted without loss.
const QString kLoneSurrogate = QString(QChar(0xD800));
const QByteArray kTwoBoms("\xEF\xBB\xBF\xEF\xBB\xBF");

// QVERIFY returns from the function it stands in, which must therefore be void; a failure is
// recorded here, and the calling test still runs on. The file is flushed and closed when it goes
// out of scope, so the bytes are on disk once the call returns.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using Edit = std::function<void(TIniFile &)>;
} // namespace

// Lets a callable be a test table column: addColumn and QFETCH pass values through the meta-type
// system. The macro has to stand at global scope, before the first use of the column.
Q_DECLARE_METATYPE(Edit)

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: readString_data() fills the table, then readString() runs once
    // for each row. A renamed slot needs its _data partner renamed too.
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void edit_data();
    void edit();
    void saveWithoutEditKeepsBytes_data();
    void saveWithoutEditKeepsBytes();
    void writtenValueReadsBack();
    void missingFileReadsEmptyAndIsCreated();
    void unwritableFileThrows();
};

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray config = QStringLiteral("[Config]\nBtnCount=2\n0=销售单,1001\n1=a;b\\c \"q\",7\n").toUtf8();
    QTest::newRow("comma is part of the value") << config << "Config" << "0" << QStringLiteral("销售单,1001");
    QTest::newRow("semicolon backslash quotes verbatim") << config << "Config" << "1" << "a;b\\c \"q\",7";
    QTest::newRow("section and key ignore case") << config << "config" << "BTNCOUNT" << "2";
    QTest::newRow("missing key gives default") << config << "Config" << "2" << "<default>";
    QTest::newRow("missing section gives default") << config << "Other" << "0" << "<default>";
    // Blanks are trimmed from the key only. The value begins right after '=' and runs to the line
    // break, so "  0 =  x,1 " gives key "0" and value "  x,1 ".
    QTest::newRow("blanks around key, value kept")
        << QByteArray("[Config]\n  0 =  x,1 \n") << "Config" << "0" << "  x,1 ";
    // Reading takes the first duplicate, which is why deleting has to remove them all: otherwise
    // the second would surface as the key's new value.
    QTest::newRow("first of duplicate keys") << QByteArray("[Config]\n0=first\n0=second\n") << "Config" << "0" << "first";
    QTest::newRow("key in another section is not seen")
        << QByteArray("[Other]\n0=x\n[Config]\n1=y\n") << "Config" << "0" << "<default>";
    QTest::newRow("comment line is no key") << QByteArray("[Config]\n;0=x\n#1=y\n") << "Config" << "0" << "<default>";
    QTest::newRow("CRLF line ends") << QStringLiteral("[Config]\r\n0=销售,1\r\n").toUtf8() << "Config" << "0"
                                    << QStringLiteral("销售,1");
    // A mark left in the text would stick to "[Config]" and the section would not be found.
    QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + QStringLiteral("[Config]\n0=库存,2\n").toUtf8())
                                   << "Config" << "0" << QStringLiteral("库存,2");
    QTest::newRow("GBK bytes") << Gb18030(QStringLiteral("[Config]\n0=采购单,3\n")) << "Config" << "0"
                               << QStringLiteral("采购单,3");
    QTest::newRow("two byte-order marks") << kTwoBoms + QStringLiteral("[Config]\n0=库存,2\n").toUtf8() << "Config"
                                         << "0" << QStringLiteral("库存,2");
    // In the UTF-16 literal \xFF is the character U+00FF, which toUtf8() turns into C3 BF;
    // replace() then makes it a single FF, a byte that valid UTF-8 never contains. The bad line
    // must not push the good ones into being read as GBK.
    QTest::newRow("a stray byte in another section spoils no UTF-8 line")
        << QStringLiteral("[Config]\n0=订单查询,4001\n[Other]\nk=\xFF\n").toUtf8().replace("\xC3\xBF", "\xFF") << "Config"
        << "0" << QStringLiteral("订单查询,4001");
    // One file with a line in each encoding. The two rows below together demand that the encoding
    // is settled line by line, not once for the file.
    const QByteArray mixed = Gb18030(QStringLiteral("[Config]\n0=采购单,3\n")) + QStringLiteral("1=库存,4\n").toUtf8();
    QTest::newRow("GBK line next to a UTF-8 line: GBK") << mixed << "Config" << "0" << QStringLiteral("采购单,3");
    QTest::newRow("GBK line next to a UTF-8 line: UTF-8") << mixed << "Config" << "1" << QStringLiteral("库存,4");
    QTest::newRow("UTF-16 big-endian") << Utf16(QStringLiteral("[Config]\n0=订单,4\n"), true) << "Config" << "0"
                                       << QStringLiteral("订单,4");
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with BOM") << QByteArray(utf16(QStringLiteral("[Config]\n0=订单,4\n"))) << "Config" << "0"
                                     << QStringLiteral("订单,4");
}

// Writes the row's bytes to a real file in a fresh temporary folder, removed again at the end of
// the row, and reads one key. "<default>" occurs in no input, so getting it back means that the
// key was not found.
void TestIniFile::readString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    WriteBytes(path, bytes);
    const TIniFile ini(path);
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
}

// The test passes 99 as the default and no input holds 99, so 99 here means that the text was
// refused. An existing key with an empty value is refused as well.
void TestIniFile::readInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << "3" << 3;
    QTest::newRow("blanks around") << " 12 " << 12;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("empty") << "" << 99;
    // A parser that stops at the first non-digit would return 3; the whole value has to be a
    // number.
    QTest::newRow("trailing text") << "3x" << 99;
    QTest::newRow("not a number") << "abc" << 99;
    // This is 2 to the power of 32. Cut to 32 bits it would become 0, so the row tells a range
    // check from silent wrapping.
    QTest::newRow("beyond 32 bits") << "4294967296" << 99;
}

void TestIniFile::readInteger()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    WriteBytes(path, (QStringLiteral("[Config]\nBtnCount=") + value + u'\n').toUtf8());
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 99), expected);
}

// Each row holds a whole file before, an edit and the whole file after. Comparing all the bytes
// also catches changes to lines that the edit did not name.
void TestIniFile::edit_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("after");

    // A null array, unlike an empty one, makes edit() create no file at all.
    QTest::newRow("new file")
        << QByteArray() << Edit([](TIniFile &ini) {
               ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 1);
               ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("销售单,1001"));
           })
        << QStringLiteral("[Config]\nBtnCount=1\n0=销售单,1001\n").toUtf8();
    // The existing key is replaced in place. The new key goes behind Extra=x, the last filled line
    // of its section, and not behind the blank line, where it would look like part of [Tail].
    QTest::newRow("other sections, comments and order kept")
        << QByteArray("; layout\n[Win]\nLeft=5\n\n[Config]\n# note\nBtnCount=1\n0=a,1\nExtra=x\n\n[Tail]\nk=v\n")
        << Edit([](TIniFile &ini) {
               ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("b,2"));
               ini.WriteString(QStringLiteral("Config"), QStringLiteral("1"), QStringLiteral("c,3"));
           })
        << QByteArray("; layout\n[Win]\nLeft=5\n\n[Config]\n# note\nBtnCount=1\n0=b,2\nExtra=x\n1=c,3\n\n[Tail]\nk=v\n");
    // "Config" has to match "[config]", otherwise a second section would be appended. Only the
    // line of key 0 is rebuilt, so the blanks around BtnCount stay.
    QTest::newRow("unchanged line keeps its spelling")
        << QByteArray("[config]\n BtnCount = 2\n0=x\n")
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("y")); })
        << QByteArray("[config]\n BtnCount = 2\n0=y\n");
    QTest::newRow("delete removes every duplicate")
        << QByteArray("[Config]\n0=a\n1=b\n0=c\n[Other]\n0=keep\n")
        << Edit([](TIniFile &ini) { ini.DeleteKey(QStringLiteral("Config"), QStringLiteral("0")); })
        << QByteArray("[Config]\n1=b\n[Other]\n0=keep\n");
    // The last line has no break, so one is added to end it and another to make the blank line
    // before the new section.
    QTest::newRow("new section after a blank line")
        << QByteArray("[Other]\nk=v")
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("BtnCount"), QStringLiteral("0")); })
        << QByteArray("[Other]\nk=v\n\n[Config]\nBtnCount=0\n");
    QTest::newRow("CRLF file stays CRLF")
        << QByteArray("[Config]\r\nBtnCount=1\r\n")
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("x,1")); })
        << QByteArray("[Config]\r\nBtnCount=1\r\n0=x,1\r\n");
    QTest::newRow("BOM is not written back")
        << (QByteArray("\xEF\xBB\xBF") + QStringLiteral("[Config]\n0=库存,2\n").toUtf8())
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("库存,3")); })
        << QStringLiteral("[Config]\n0=库存,3\n").toUtf8();
    // An edited file is saved in one encoding, UTF-8: never its new lines in UTF-8, the rest in GBK.
    QTest::newRow("GBK file becomes UTF-8 as a whole")
        << Gb18030(QStringLiteral("; 工具栏\n[Config]\n0=采购单,3\n[其他]\n名=值\n"))
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("1"), QStringLiteral("库存,4")); })
        << QStringLiteral("; 工具栏\n[Config]\n0=采购单,3\n1=库存,4\n[其他]\n名=值\n").toUtf8();
    // The mark promises UTF-8 but the section name behind it is GBK, so the name must still be
    // decoded as GBK for DeleteKey to find it. The deletion alone, with no new text, is enough to
    // convert the file.
    QTest::newRow("GBK first line after a byte-order mark, removing a key converts too")
        << QByteArray("\xEF\xBB\xBF") + Gb18030(QStringLiteral("[配置]\r\n0=采购单,3\r\n1=x\r\n"))
        << Edit([](TIniFile &ini) { ini.DeleteKey(QStringLiteral("配置"), QStringLiteral("1")); })
        << QStringLiteral("[配置]\r\n0=采购单,3\r\n").toUtf8();
    // FF is valid in neither UTF-8 nor GBK, so that line has no text to convert and its byte is
    // carried over raw.
    QTest::newRow("GBK, UTF-8 and a stray byte: GBK converted, the stray line kept")
        << Gb18030(QStringLiteral("[Config]\n0=采购单,3\n")) + QStringLiteral("1=库存,4\n").toUtf8() + "k=\xFF\n"
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("2"), QStringLiteral("订单,5")); })
        << QStringLiteral("[Config]\n0=采购单,3\n1=库存,4\nk=").toUtf8() + "\xFF\n" + QStringLiteral("2=订单,5\n").toUtf8();
    QTest::newRow("an unchanged value is no edit: GBK kept")
        << Gb18030(QStringLiteral("[Config]\n0=采购单,3\n"))
        << Edit([](TIniFile &ini) { ini.WriteString(QStringLiteral("Config"), QStringLiteral("0"), QStringLiteral("采购单,3")); })
        << Gb18030(QStringLiteral("[Config]\n0=采购单,3\n"));

    // Shared by the rows below. Reading 1 rather than the default -1 proves that the section was
    // found and decoded before the write. A failed QCOMPARE leaves just the lambda, so edit()
    // still saves and compares.
    const Edit setCount = [](TIniFile &ini) {
        QCOMPARE(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), -1), 1);
        ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 2);
    };
    // One mark is dropped and the other stays in front of the section line, yet the section is
    // still recognised and no second [Config] is added.
    QTest::newRow("two byte-order marks: the section is found and edited")
        << kTwoBoms + "[Config]\nBtnCount=1\n" << setCount << QByteArray("\xEF\xBB\xBF[Config]\nBtnCount=2\n");
    // The unpaired surrogate rules out UTF-8, so this file keeps its encoding and its mark; the
    // big-endian row below has no such character and is converted.
    QTest::newRow("UTF-16 with an unpaired surrogate: other sections untouched, still UTF-16")
        << Utf16(QStringLiteral("[Other]\nk=a") + kLoneSurrogate + QStringLiteral("b\n[Config]\nBtnCount=1\n"), false) << setCount
        << Utf16(QStringLiteral("[Other]\nk=a") + kLoneSurrogate + QStringLiteral("b\n[Config]\nBtnCount=2\n"), false);
    QTest::newRow("UTF-16 big-endian becomes UTF-8")
        << Utf16(QStringLiteral("[Config]\r\nBtnCount=1\r\n0=订单,4\r\n"), true) << setCount
        << QStringLiteral("[Config]\r\nBtnCount=2\r\n0=订单,4\r\n").toUtf8();
    QTest::newRow("UTF-16 with a second mark and a CR of a line's own becomes UTF-8")
        << Utf16(QStringLiteral("\uFEFF[Config]\nBtnCount=1\nk=v\r\r\n"), false) << setCount
        << QByteArray("[Config]\nBtnCount=2\nk=v\r\r\n");
    // The odd CR belongs to one line. Line ends must be kept for each line, not made uniform
    // across the file when it is saved.
    QTest::newRow("CR before LF in an LF file kept")
        << QByteArray("[Config]\nBtnCount=1\n[Other]\nk=v\r\n") << setCount
        << QByteArray("[Config]\nBtnCount=2\n[Other]\nk=v\r\n");
    QTest::newRow("CR CR LF kept")
        << QByteArray("[Config]\nBtnCount=1\nk=v\r\r\n") << setCount << QByteArray("[Config]\nBtnCount=2\nk=v\r\r\n");
    QTest::newRow("a stray byte: UTF-8 lines and the stray line kept")
        << QByteArray("[Config]\nBtnCount=1\n0=\xE8\xAE\xA2\xE5\x8D\x95,1\n[Other]\nk=\xFF\n") << setCount
        << QByteArray("[Config]\nBtnCount=2\n0=\xE8\xAE\xA2\xE5\x8D\x95,1\n[Other]\nk=\xFF\n");
    // The extra "x" is half a code unit. It reads as U+FFFD after the v, and must still do so when
    // the added section puts text behind it. Without an edit the raw byte is kept, as a row of
    // saveWithoutEditKeepsBytes() checks.
    QTest::newRow("UTF-16 cut-off code unit reads as a replacement character, also once followed")
        << Utf16(QStringLiteral("[A]\nk=v"), false) + "x"
        << Edit([](TIniFile &ini) {
               QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), QStringLiteral("v\uFFFD"));
               ini.WriteString(QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("1"));
           })
        << QStringLiteral("[A]\nk=v\uFFFD\n\n[B]\nk=1\n").toUtf8();
    QTest::newRow("last line without a break stays so")
        << QByteArray("[Config]\nBtnCount=1") << setCount << QByteArray("[Config]\nBtnCount=2");
}

void TestIniFile::edit()
{
    QFETCH(QByteArray, before);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    // Only a null array means no file; an empty but non-null one would be written as a file of
    // zero bytes.
    if (!before.isNull())
        WriteBytes(path, before);
    TIniFile ini(path);
    edit(ini);
    // The object is still alive during the comparison, so the result can't depend on anything done
    // when it is destroyed.
    ini.UpdateFile();
    QCOMPARE(ReadBytes(path), after);
}

// Inputs that a plain decode and encode, or a split and join on one kind of line break, would not
// give back byte for byte.
void TestIniFile::saveWithoutEditKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed line breaks") << QByteArray("[A]\r\nk=v\n\r\n\rx\r\r\n[B]\n\n");
    QTest::newRow("GBK and UTF-8 lines")
        << Gb18030(QStringLiteral("[Config]\n0=采购单,3\n")) + QStringLiteral("1=库存,4\n").toUtf8();
    // Ends in the first two bytes of a three-byte UTF-8 sequence. The NUL inside is why the length
    // is passed explicitly: sizeof less 1 drops just the literal's own terminator, while a C
    // string would end right after FF.
    static const char strayBytes[] = "[A]\nk=\xFF\x00\n[B]\nx=\xE5\xBA";
    QTest::newRow("stray byte, NUL and an unterminated last line") << QByteArray(strayBytes, sizeof strayBytes - 1);
    QTest::newRow("UTF-16 with an unpaired surrogate") << Utf16(QStringLiteral("[A]\nk=") + kLoneSurrogate + QStringLiteral("\n[B]\r\nx=1"), false);
    QTest::newRow("UTF-16 with a cut-off last code unit") << Utf16(QStringLiteral("[A]\nk=v"), false) + "x";
    QTest::newRow("UTF-16 with a second mark") << Utf16(QStringLiteral("\uFEFF[A]\nk=v\n"), true);
}

void TestIniFile::saveWithoutEditKeepsBytes()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    WriteBytes(path, bytes);
    // Nothing is edited before the save. The test accepts both a file left alone and one rewritten
    // with the same bytes.
    TIniFile(path).UpdateFile();
    QCOMPARE(ReadBytes(path), bytes);
}

void TestIniFile::writtenValueReadsBack()
{
    // What one object writes, the next reads unchanged; edits are seen by the same object at once.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    // Values that a stricter INI reader might split, trim or unquote: a comma, a leading blank,
    // and a semicolon, backslash, '=' and quotes together.
    const QString values[] = {QStringLiteral("销售单,1001"), QStringLiteral(" 上移,5"), QStringLiteral("a;b\\c=d,\"e\"")};
    {
        TIniFile ini(path);
        for (int i = 0; i < 3; ++i)
            ini.WriteString(QStringLiteral("Config"), QString::number(i), values[i]);
        // Read before UpdateFile(), so the value has to come from the object's own state and not
        // from the disk.
        QCOMPARE(ini.ReadString(QStringLiteral("Config"), QStringLiteral("1"), QString()), values[1]);
        ini.DeleteKey(QStringLiteral("Config"), QStringLiteral("1"));
        QVERIFY(!ini.ValueExists(QStringLiteral("Config"), QStringLiteral("1")));
        // Writing a key again after its deletion must work like a new key. Its line may now stand
        // behind key 2, which doesn't matter since the values are read back by name.
        ini.WriteString(QStringLiteral("Config"), QStringLiteral("1"), values[1]);
        ini.UpdateFile();
    }
    // A second object, made after the first is gone, so that all it knows comes from the saved
    // file.
    const TIniFile reread(path);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(reread.ReadString(QStringLiteral("Config"), QString::number(i), QString()), values[i]);
}

void TestIniFile::missingFileReadsEmptyAndIsCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.ini"));
    TIniFile ini(path);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 0), 0);
    // Reading from a missing file must not create it.
    QVERIFY(!QFile::exists(path));
    // 0 is also what the read above returned as its default. The write must still count as an
    // edit, because a missing key is not the same as a key holding 0.
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 0);
    ini.UpdateFile();
    QCOMPARE(ReadBytes(path), QByteArray("[Config]\nBtnCount=0\n"));
}

// The parent folder doesn't exist, so saving can't succeed. Construction and the write stand
// outside the macro and must not throw; the error is due at UpdateFile(), where the pending edit
// has to reach the disk.
void TestIniFile::unwritableFileThrows()
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("no such folder/t.ini")));
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("BtnCount"), 1);
    QVERIFY_THROWS_EXCEPTION(TIniFileError, ini.UpdateFile());
}

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
