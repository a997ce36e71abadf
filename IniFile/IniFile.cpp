/*
 * Splits INI bytes into sections of lines, each line holding both its raw bytes and its decoded
 * text, answers lookups from the text and rebuilds the file from the lines. The constructors run
 * Parse, which settles the encoding, unit size and default break that Encode, MakeLine and
 * EndsWithUnit rely on afterwards. Lookups go through FindSection and then FindKey, whose
 * per-section index is built on first use. Edits change the lines and set m_edited, which Contents
 * consults through ConvertsToUtf8 to choose between kept bytes and UTF-8. Only UpdateFile writes
 * to disk, so edits it does not follow are lost with the object.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

int UnitSize(QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
        return 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return 4;
    default:
        return 1;
    }
}

bool IsBigEndian(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf16BE || encoding == QStringConverter::Utf32BE;
}

bool IsAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// The key is trimmed but the value is not: "Port = 80" gives "Port" and " 80". For "=5" the result
// is false with an empty key and the value "5", so callers go by the key.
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

// Text after the bracket is ignored: "[ Main ] x" has its ']' at index 7, and the six characters
// before it trim to "Main". "[]" is a header with an empty name, while "[a=b" has no ']' and is
// left to IsKeyLine.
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
    // Opened without text mode, so CR LF pairs reach Parse unchanged.
    Parse(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

TIniFile::TIniFile(QString fileName, const QByteArray &contents) : m_fileName(std::move(fileName))
{
    Parse(contents);
}

TIniFile::~TIniFile() = default;

QString TIniFile::Decode(QByteArrayView bytes, bool *fromGb18030) const
{
    // Stateless makes a character cut off at the line's end an error instead of holding it for a
    // later call, and that error is what sends the line on to GB18030. ConvertInitialBom leaves
    // marks in the text as U+FEFF, where Parse strips them itself.
    constexpr auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    if (m_wide) {
        QStringDecoder decoder(*m_wide, flags);
        return decoder(bytes);
    }
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, flags);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // A fresh decoder per line: nothing of one line may change how the next one reads.
    QStringDecoder gb18030("GB18030", flags);
    if (!gb18030.isValid())
        return text;
    text = gb18030(bytes);
    // Set only after a clean reading, so Contents never replaces the bytes of a line that neither
    // encoding could read.
    if (fromGb18030)
        *fromGb18030 = !gb18030.hasError();
    return text;   // no converter for it: keep the UTF-8 reading with replacement characters
}

QByteArray TIniFile::Encode(const QString &text) const
{
    if (!m_wide)
        return text.toUtf8();
    // The encoder's default flags write no byte-order mark, so single lines and breaks can be
    // joined freely.
    QStringEncoder encoder(*m_wide);
    return encoder(text);
}

TIniFile::Line TIniFile::MakeLine(const QString &text) const
{
    Line line;
    line.Bytes = Encode(text);
    line.Break = m_lineBreak;
    line.Text = text;
    return line;
}

// Compares the last code unit byte by byte in the file's byte order. For '\r' in UTF-16BE the
// shifts are 8 and then 0, so the bytes must be 00 0D; in UTF-32 the two upper bytes must be zero.
// An empty line, or one ending in a cut-off unit, never matches.
bool TIniFile::EndsWithUnit(const QByteArray &bytes, char16_t unit) const
{
    if (bytes.size() < m_unit || bytes.size() % m_unit != 0)
        return false;
    const QByteArrayView last = QByteArrayView(bytes).last(m_unit);
    const bool bigEndian = m_wide && IsBigEndian(*m_wide);
    for (int i = 0; i < m_unit; ++i) {
        const int shift = 8 * (bigEndian ? m_unit - 1 - i : i);
        if (uchar(last[i]) != ((shift < 16 ? unit >> shift : 0) & 0xFF))
            return false;
    }
    return true;
}

void TIniFile::Parse(const QByteArray &bytes)
{
    m_sections.clear();
    m_sections.emplace_back();
    // The encoding must be settled before the first Encode below, because lf and cr take their
    // width and byte order from it.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        if (*bom == QStringConverter::Utf8) {
            m_bom = kUtf8Bom;
        } else {
            m_wide = *bom;
            m_unit = UnitSize(*bom);
            m_bom = bytes.left(m_unit);
        }
    }
    const QByteArray lf = Encode(QStringLiteral("\n"));
    const QByteArray cr = Encode(QStringLiteral("\r"));
    m_lineBreak = lf;

    qsizetype start = m_bom.size();
    bool first = true;
    while (start < bytes.size()) {
        // Code units are compared whole, so a wide file splits only at its own line feeds.
        qsizetype end = start;
        if (m_unit == 1) {
            end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
        } else {
            // In UTF-16LE the character U+4E0A is stored as 0A 4E, so a search for the byte 0A
            // would cut it in half.
            while (end + m_unit <= bytes.size() && QByteArrayView(bytes).sliced(end, m_unit) != lf)
                end += m_unit;
            // A cut-off unit at the end stays with the last line: with 5 bytes left in UTF-16 the
            // scan stops at 4, and end moves on to 5.
            if (end + m_unit > bytes.size())
                end = bytes.size();
        }
        Line line;
        line.Bytes = bytes.mid(start, end - start);
        if (end < bytes.size()) {
            line.Break = lf;
            if (EndsWithUnit(line.Bytes, u'\r')) {
                line.Bytes.chop(m_unit);
                line.Break.prepend(cr);
            }
        }
        // One unit is enough even for CR LF, since the CR lies before end. A file that ends in a
        // line feed leaves the loop here, without an extra empty line.
        start = end + (line.Break.isEmpty() ? 0 : m_unit);
        if (first) {
            // Further byte-order marks must not hide the first header. They go before the
            // line is decoded, since a line read as GB18030 would not see them as marks.
            QByteArrayView content(line.Bytes);
            // Only the view is shortened; line.Bytes keeps the extra marks, so they are still
            // written back.
            while (!m_wide && content.startsWith(kUtf8Bom))
                content = content.sliced(kUtf8Bom.size());
            line.Text = Decode(content, &line.FromGb18030);
            while (line.Text.startsWith(QChar(0xFEFF)))
                line.Text.remove(0, 1);
            if (line.Break.size() > lf.size())
                m_lineBreak = line.Break;
            first = false;
        } else {
            line.Text = Decode(line.Bytes, &line.FromGb18030);
        }

        QString name;
        // Headers are tested before keys, so "[a]=1" opens section "a" rather than setting a key.
        if (IsSectionHeader(line.Text, &name)) {
            Section section;
            section.Name = name;
            section.FoldedName = Fold(name);
            section.Header = std::move(line);
            m_sections.push_back(std::move(section));
            continue;
        }
        // The result is not needed: an empty Key is what marks comments, blanks and unknown lines
        // everywhere else.
        IsKeyLine(line.Text, &line.Key, &line.Value);
        m_sections.back().Lines.push_back(std::move(line));
    }
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    const QString folded = Fold(name);
    // Starts at 1 because section 0 holds the lines before any header and must not answer to an
    // empty name. When a name occurs twice, the first section is used for reads and edits alike.
    for (size_t i = 1; i < m_sections.size(); ++i) {
        if (m_sections[i].FoldedName == folded)
            return &m_sections[i];
    }
    return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

// Returns a pointer into section.Lines, which the next insertion or removal there may invalidate.
// Even const lookups may fill the index, so threads sharing one object need a lock around reads
// too.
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
    // A missing key reads as an empty string, which fails to convert just as "12abc", "0x10" or
    // 2147483648 does, and so yields defaultValue.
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

QStringList TIniFile::SectionNames() const
{
    QStringList names;
    for (size_t i = 1; i < m_sections.size(); ++i)
        names.append(m_sections[i].Name);
    return names;
}

// The loop runs directly over the stored lines, so visit must not add or delete keys in this
// section.
void TIniFile::ForEachKey(const QString &section,
                          const std::function<void(const QString &, const QString &)> &visit) const
{
    if (const Section *s = FindSection(section)) {
        for (const Line &line : s->Lines) {
            if (!line.Key.isEmpty())
                visit(line.Key, line.Value);
        }
    }
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Section *s = FindSection(section);
    if (!s) {
        // Keep a blank line between the previous section and the new one.
        m_edited = true;
        // The reference is used only before the push_back below, which may move every section; s
        // is taken after it.
        Section &last = m_sections.back();
        if (!last.Lines.empty() && !last.Lines.back().Text.trimmed().isEmpty())
            last.Lines.push_back(MakeLine(QString()));
        Section added;
        added.Name = section.trimmed();
        added.FoldedName = Fold(added.Name);
        added.Header = MakeLine(u'[' + added.Name + u']');
        m_sections.push_back(std::move(added));
        s = &m_sections.back();
    }
    if (const Line *found = FindKey(*s, key)) {
        // FindKey returns a const pointer; its distance from the start of Lines gives the index of
        // the same line for writing.
        Line &line = s->Lines[found - s->Lines.data()];
        // Writing an equal value leaves m_edited alone, so it cannot trigger a conversion of the
        // file. The comparison includes blanks: setting "80" over " 80" is an edit and turns "Port
        // = 80" into "Port=80".
        if (line.Value != value) {
            line.Value = value;
            line.Text = line.Key + u'=' + value;
            line.Bytes = Encode(line.Text);
            line.FromGb18030 = false;
            m_edited = true;
        }
        return;
    }
    // After the section's last key line, so trailing blank lines keep separating sections.
    auto insertAt = s->Lines.end();
    // With the lines a=1, b=2, a comment and a blank, the new key goes to index 2, before the
    // comment. A section without keys gets it at index 0, right below the header.
    while (insertAt != s->Lines.begin() && std::prev(insertAt)->Key.isEmpty())
        --insertAt;
    const QString trimmedKey = key.trimmed();
    Line added = MakeLine(trimmedKey + u'=' + value);
    added.Key = trimmedKey;
    added.Value = value;
    // Taken before the insert, which invalidates insertAt.
    const int at = int(insertAt - s->Lines.begin());
    s->Lines.insert(insertAt, std::move(added));
    m_edited = true;
    // Only lines without a key follow the new one, so the index stays right with one more entry.
    if (s->IndexValid)
        s->KeyIndex.insert(Fold(trimmedKey), at);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    const QString folded = Fold(key);
    DeleteKeys(section, [&folded](const QString &lineKey) { return Fold(lineKey) == folded; });
}

qsizetype TIniFile::DeleteKeys(const QString &section, const std::function<bool(const QString &)> &matches)
{
    Section *s = FindSection(section);
    if (!s)
        return 0;
    const auto removed =
        std::erase_if(s->Lines, [&](const Line &line) { return !line.Key.isEmpty() && matches(line.Key); });
    if (removed > 0) {
        // Removal shifts the later lines, so the stored positions are stale and FindKey must
        // rebuild them.
        s->IndexValid = false;
        m_edited = true;
    }
    return qsizetype(removed);
}

bool TIniFile::ConvertsToUtf8() const
{
    if (!m_edited)
        return false;
    if (!m_wide)
        return true;
    // A wide file goes over only when UTF-8 carries every line's text unchanged.
    for (const Section &section : m_sections) {
        // An unpaired surrogate becomes a replacement character in UTF-8, so the round trip comes
        // back different.
        if (section.Header && QString::fromUtf8(section.Header->Text.toUtf8()) != section.Header->Text)
            return false;
        for (const Line &line : section.Lines) {
            if (QString::fromUtf8(line.Text.toUtf8()) != line.Text)
                return false;
        }
    }
    return true;
}

QByteArray TIniFile::Contents() const
{
    std::vector<const Line *> lines;
    for (const Section &section : m_sections) {
        if (section.Header)
            lines.push_back(&*section.Header);
        for (const Line &line : section.Lines)
            lines.push_back(&line);
    }
    if (ConvertsToUtf8() && m_wide) {
        // The whole file from its decoded text; a break is one or two units (LF, CR LF).
        const auto utf8Break = [this](const QByteArray &wideBreak) {
            // Breaks are measured in bytes: in UTF-16 a line feed has 2, equal to m_unit, and CR
            // LF has 4.
            return QByteArray(wideBreak.size() > m_unit ? "\r\n" : "\n");
        };
        QByteArray body;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line &line = *lines[i];
            body += line.Text.toUtf8();
            if (line.Break.isEmpty() && i + 1 == lines.size())
                break;
            QByteArray lineBreak = utf8Break(line.Break.isEmpty() ? m_lineBreak : line.Break);
            if (lineBreak == "\n" && line.Text.endsWith(u'\r'))
                lineBreak = "\r\n";   // a CR of the line's own must not merge into its break
            body += lineBreak;
        }
        // Returned without m_bom, which would still announce the wide encoding.
        return body;
    }
    const bool convertGb18030 = ConvertsToUtf8();
    QByteArray body;
    const QByteArray lf = Encode(QStringLiteral("\n"));
    const QByteArray crlf = Encode(QStringLiteral("\r\n"));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = *lines[i];
        QByteArray bytes = convertGb18030 && line.FromGb18030 ? line.Text.toUtf8() : line.Bytes;
        QByteArray lineBreak = line.Break;
        if (lineBreak.isEmpty() && i + 1 < lines.size()) {
            // Once an unterminated last line is followed by more, it needs a break. A cut-off
            // code unit would shift every later one: it becomes the replacement character it
            // already read as.
            if (bytes.size() % m_unit != 0)
                bytes = bytes.left(bytes.size() / m_unit * m_unit) + Encode(QString(QChar::ReplacementCharacter));
            lineBreak = m_lineBreak;
        }
        // A line feed after a CR that belongs to the line would swallow it.
        if (lineBreak == lf && EndsWithUnit(bytes, u'\r'))
            lineBreak = crlf;
        body += bytes;
        body += lineBreak;
    }
    // The UTF-8 mark is not written back, unless what follows would then read as another encoding.
    if (m_bom == kUtf8Bom) {
        const auto next = QStringConverter::encodingForData(body);
        if (!next || *next == QStringConverter::Utf8)
            return body;
    }
    return m_bom + body;
}

void TIniFile::UpdateFile()
{
    QSaveFile file(m_fileName);
    // QSaveFile replaces the target only in commit(), so a failure at any of the three steps
    // leaves the old file in place. m_edited stays set afterwards, so Contents() returns the same
    // bytes after a save as before it.
    if (!file.open(QIODevice::WriteOnly) || file.write(Contents()) < 0 || !file.commit()) {
        throw TIniFileError(QStringLiteral("无法写入文件 %1：%2").arg(m_fileName, file.errorString()));
    }
}

TIniFileError::TIniFileError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}
