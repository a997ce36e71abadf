#pragma once
/// \brief A small INI file of sections and "key=value" lines, edited in place.
///
/// Values are kept verbatim: everything after the first '=' of a line, commas, ';', '#',
/// quotes and backslashes included. Section and key names match without regard to case and
/// surrounding blanks. Comments, blank lines, unknown lines, other sections and the order of
/// everything survive an edit. The file is read once, when the object is made; UpdateFile()
/// writes it back as UTF-8 without a byte-order mark.
///
/// Reading: a UTF-8 or UTF-16 byte-order mark is honoured; bytes that are not valid UTF-8 are
/// read as GB18030 (a superset of GBK), so a file written by an older, ANSI-coded tool still
/// reads correctly.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile
{
public:
    /// Reads fileName now; a missing or unreadable file reads as empty.
    explicit TIniFile(QString fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    /// The value as a decimal whole number (blanks around it allowed), else defaultValue.
    qint32 ReadInteger(const QString &section, const QString &key, qint32 defaultValue) const;
    bool ValueExists(const QString &section, const QString &key) const;
    /// The keys of the section in file order (duplicates included).
    QStringList SectionKeys(const QString &section) const;

    /// Sets the first line of the key, or adds one after the section's last key (adding the
    /// section at the end of the file when there is none).
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, qint32 value);
    /// Removes every line of the key in the section, so no duplicate surfaces in its place.
    void DeleteKey(const QString &section, const QString &key);

    /// Writes the whole file (atomically). Throws ShellException when it cannot be written.
    void UpdateFile();

    /// The text UpdateFile() writes, for callers that compare.
    QByteArray ToUtf8() const;

private:
    struct Line
    {
        QString Raw;        ///< the line as read; rewritten when Value changes
        QString Key;        ///< empty for anything but a key line
        QString Value;
    };
    struct Section
    {
        QString Name;       ///< empty for the lines before the first header
        QString HeaderRaw;
        std::vector<Line> Lines;
        mutable QHash<QString, int> KeyIndex;   ///< folded key -> first line; rebuilt after an edit
        mutable bool IndexValid = false;
    };

    void Parse(const QString &text);
    const Section *FindSection(const QString &name) const;
    Section *FindSection(const QString &name);
    static const Line *FindKey(const Section &section, const QString &key);
    static QString Fold(const QString &name) { return name.trimmed().toCaseFolded(); }

    QString m_fileName;
    std::vector<Section> m_sections;   ///< m_sections[0] holds the lines before any header
    QString m_lineBreak = QStringLiteral("\n");
};
