#pragma once
/// \brief A small INI file of sections and "key=value" lines, edited in place.
///
/// Values are kept verbatim: everything after the first '=' of a line, commas, ';', '#',
/// quotes and backslashes included. Section and key names match without regard to case and
/// surrounding blanks. Comments, blank lines, unknown lines, other sections and the order of
/// everything survive an edit. The file is read once, when the object is made.
///
/// Every line keeps the bytes it was read with, line break included: UpdateFile() writes the
/// lines that were not edited back byte for byte, so a save never changes what it did not touch.
/// A UTF-8 byte-order mark is dropped (unless the bytes after it would then read as another
/// encoding); further marks at the start of the file are ignored when reading.
///
/// Encoding: a UTF-16 or UTF-32 byte-order mark makes the file wide. Otherwise each line is read
/// on its own: as UTF-8 when it is valid UTF-8, else as GB18030 (a superset of GBK, what older,
/// ANSI-coded tools wrote), so one stray byte spoils no other line. A file saved after an edit is
/// written as UTF-8 as a whole, never half in its old encoding: its GB18030 lines and a wide file's
/// lines are converted. What no encoding reads stays as it was: a line valid neither as UTF-8 nor
/// as GB18030 keeps its bytes, and a wide file holding text UTF-8 cannot carry (an unpaired
/// surrogate) stays in its encoding. A save without an edit writes the bytes that were read.
#include <QHash>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

/// A file that could not be written; what() is the message for the operator, in UTF-8.
class TIniFileError : public std::runtime_error
{
public:
    explicit TIniFileError(const QString &message);
};

class TIniFile
{
public:
    /// Reads fileName now; a missing or unreadable file reads as empty.
    explicit TIniFile(QString fileName);
    /// Reads contents as if it were the file's; UpdateFile() writes to fileName.
    TIniFile(QString fileName, const QByteArray &contents);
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
    /// The names of the sections in file order (duplicates included).
    QStringList SectionNames() const;
    /// Calls visit(key, value) for every key line of the section, in file order; one pass.
    void ForEachKey(const QString &section, const std::function<void(const QString &, const QString &)> &visit) const;

    /// Sets the first line of the key, or adds one after the section's last key (adding the
    /// section at the end of the file when there is none).
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, qint32 value);
    /// Removes every line of the key in the section, so no duplicate surfaces in its place.
    void DeleteKey(const QString &section, const QString &key);
    /// Removes, in one pass, every key line of the section whose key (as spelt in the file,
    /// blanks trimmed) matches. Returns how many lines went.
    qsizetype DeleteKeys(const QString &section, const std::function<bool(const QString &)> &matches);

    /// Writes the whole file (atomically). Throws TIniFileError when it cannot be written.
    void UpdateFile();

    /// The bytes UpdateFile() writes, for callers that compare.
    QByteArray Contents() const;

private:
    struct Line
    {
        QByteArray Bytes;   ///< the line as in the file, without its break; re-encoded when edited
        QByteArray Break;   ///< the line's own break, empty for an unterminated last line
        QString Text;       ///< Bytes decoded
        bool FromGb18030 = false;   ///< read as GB18030 without error: converted to UTF-8 when saved after an edit
        QString Key;        ///< empty for anything but a key line
        QString Value;
    };
    struct Section
    {
        QString Name;       ///< empty for the lines before the first header
        QString FoldedName; ///< Name as sections are looked up by
        std::optional<Line> Header;
        std::vector<Line> Lines;
        mutable QHash<QString, int> KeyIndex;   ///< folded key -> first line
        mutable bool IndexValid = false;
    };

    void Parse(const QByteArray &bytes);
    QString Decode(QByteArrayView bytes, bool *fromGb18030 = nullptr) const;
    bool ConvertsToUtf8() const;
    QByteArray Encode(const QString &text) const;
    Line MakeLine(const QString &text) const;
    bool EndsWithUnit(const QByteArray &bytes, char16_t unit) const;
    const Section *FindSection(const QString &name) const;
    Section *FindSection(const QString &name);
    static const Line *FindKey(const Section &section, const QString &key);
    static QString Fold(const QString &name) { return name.trimmed().toCaseFolded(); }

    QString m_fileName;
    std::vector<Section> m_sections;   ///< m_sections[0] holds the lines before any header
    QByteArray m_bom;                  ///< the byte-order mark the file starts with, if any
    std::optional<QStringConverter::Encoding> m_wide;   ///< UTF-16/32 files; 8-bit files have none
    int m_unit = 1;                    ///< bytes per code unit
    QByteArray m_lineBreak;            ///< for new lines: the first line's break, else "\n"
    bool m_edited = false;             ///< a line was written or removed since reading
};
