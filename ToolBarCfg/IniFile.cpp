/*
 * Parses an INI file into sections of raw lines, answers lookups from them and writes the same
 * lines back. Each line keeps its raw text beside the parsed key and value, so an edit rewrites
 * just the line it touches. Lookups find the section by a linear search and the key through an
 * index built on demand, which edits that move lines must invalidate. Changes stay in memory until
 * UpdateFile is called.
 */
#include "IniFile.h"

#include "ShellException.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// Tries the encodings from the surest to the loosest: byte-order mark, strict UTF-8, then GB18030.
QString DecodeIniBytes(const QByteArray &bytes)
{
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder(bytes);
    }
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid())
        return gb18030(bytes);
    return text;   // no converter for it: keep the UTF-8 reading with replacement characters
}

// Splits at the first '=': " A = 1;x" gives key "A" and value " 1;x". False for comments, lines
// without '=' and lines with an empty key.
bool IsKeyLine(const QString &line, QString *key, QString *value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1);
    return !key->isEmpty();
}

// Text after the first ']' is ignored for the name but stays in the raw header. A '[' without ']'
// is no header, so "[a=1" is read as a key line.
bool IsSectionHeader(const QString &line, QString *name)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName))
{
    QFile file(m_fileName);
    Parse(file.open(QIODevice::ReadOnly) ? DecodeIniBytes(file.readAll()) : QString());
}

TIniFile::~TIniFile() = default;

void TIniFile::Parse(const QString &text)
{
    m_sections.clear();
    // The section without a header always exists, so back() is valid from the first line on.
    m_sections.emplace_back();
    // The first line break decides for the whole file; mixed breaks are written back in that one
    // style.
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak > 0 && text.at(firstBreak - 1) == u'\r')
        m_lineBreak = QStringLiteral("\r\n");

    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QString raw = text.mid(start, end - start);
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        // Without a final break, end is the text size and this step ends the loop. A final break
        // adds no empty line.
        start = end + 1;

        QString name;
        if (IsSectionHeader(raw, &name)) {
            Section section;
            section.Name = name;
            section.HeaderRaw = raw;
            m_sections.push_back(std::move(section));
            continue;
        }
        Line line;
        line.Raw = raw;
        // The result is not needed: for anything but a key line the key stays empty, and that
        // marks it.
        IsKeyLine(raw, &line.Key, &line.Value);
        m_sections.back().Lines.push_back(std::move(line));
    }
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    const QString folded = Fold(name);
    // Starts at 1, so an empty name cannot reach the lines before the first header. Of sections
    // with the same name the first one is used.
    for (size_t i = 1; i < m_sections.size(); ++i) {
        if (Fold(m_sections[i].Name) == folded)
            return &m_sections[i];
    }
    return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

// The returned pointer goes into the section's line vector and holds only until lines are inserted
// or removed.
const TIniFile::Line *TIniFile::FindKey(const Section &section, const QString &key)
{
    if (!section.IndexValid) {
        section.KeyIndex.clear();
        // From the end, so that of duplicate keys the first line is the one left in the index.
        for (int i = int(section.Lines.size()) - 1; i >= 0; --i) {
            if (!section.Lines[i].Key.isEmpty())
                section.KeyIndex.insert(Fold(section.Lines[i].Key), i);
        }
        section.IndexValid = true;
    }
    const auto it = section.KeyIndex.constFind(Fold(key));
    return it == section.KeyIndex.constEnd() ? nullptr : &section.Lines[*it];
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *s = FindSection(section);
    const Line *line = s ? FindKey(*s, key) : nullptr;
    return line ? line->Value : defaultValue;
}

qint32 TIniFile::ReadInteger(const QString &section, const QString &key, qint32 defaultValue) const
{
    bool ok = false;
    // A missing key, text such as "12a" and a number beyond 32 bits such as 2147483648 all fail
    // the conversion and give the default.
    const qint32 value = ReadString(section, key, QString()).trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    return s && FindKey(*s, key);
}

QStringList TIniFile::SectionKeys(const QString &section) const
{
    QStringList keys;
    if (const Section *s = FindSection(section)) {
        for (const Line &line : s->Lines) {
            if (!line.Key.isEmpty())
                keys.append(line.Key);
        }
    }
    return keys;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Section *s = FindSection(section);
    if (!s) {
        // Keep a blank line between the previous section and the new one.
        Section &last = m_sections.back();
        // Must come before the push_back below, which can move the sections and leave this
        // reference dangling.
        if (!last.Lines.empty() && !last.Lines.back().Raw.trimmed().isEmpty())
            last.Lines.push_back(Line{});
        Section added;
        added.Name = section.trimmed();
        added.HeaderRaw = u'[' + added.Name + u']';
        m_sections.push_back(std::move(added));
        s = &m_sections.back();
    }
    if (const Line *found = FindKey(*s, key)) {
        // FindKey returns a const pointer; its offset gives the same line for writing.
        Line &line = s->Lines[found - s->Lines.data()];
        if (line.Value != value) {
            line.Value = value;
            // An equal value leaves the raw line as it was; a new one drops blanks around the key,
            // so " A =1" set to 2 becomes "A=2". The index stays valid, as no line moves.
            line.Raw = line.Key + u'=' + value;
        }
        return;
    }
    // After the section's last key line, so trailing blank lines keep separating sections.
    auto insertAt = s->Lines.begin();
    // With no key line in the section, the new line lands directly under the header.
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it) {
        if (!it->Key.isEmpty())
            insertAt = it + 1;
    }
    const QString trimmedKey = key.trimmed();
    s->Lines.insert(insertAt, Line{trimmedKey + u'=' + value, trimmedKey, value});
    // The insertion shifts the lines behind it, so the stored positions no longer hold.
    s->IndexValid = false;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = FindSection(section);
    if (!s)
        return;
    const QString folded = Fold(key);
    const auto removed = std::erase_if(s->Lines, [&](const Line &line) {
        // Lines without a key are kept even when the given key folds to an empty text.
        return !line.Key.isEmpty() && Fold(line.Key) == folded;
    });
    if (removed > 0)
        s->IndexValid = false;
}

QByteArray TIniFile::ToUtf8() const
{
    QString text;
    for (const Section &section : m_sections) {
        // The lines before the first header have no header text and get no header line.
        if (!section.HeaderRaw.isEmpty())
            text += section.HeaderRaw + m_lineBreak;
        // Each line gets a break, so a file that ended without one gains it.
        for (const Line &line : section.Lines)
            text += line.Raw + m_lineBreak;
    }
    return text.toUtf8();
}

void TIniFile::UpdateFile()
{
    QSaveFile file(m_fileName);
    // QSaveFile replaces the target in commit(); when a step before that fails, the old file stays
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(ToUtf8()) < 0 || !file.commit()) {
        throw ShellException(QStringLiteral("无法写入文件 %1：%2").arg(m_fileName, file.errorString()));
    }
}
