// The INI reader's round trip. The input is a file's bytes.
//  - Saved without an edit, the file comes back byte for byte (a leading UTF-8 mark aside, which
//    is dropped unless the bytes after it would then read as another encoding).
//  - One key set (section, key and value picked from the input) and saved: read again, that key
//    gives the value set, and every other section and key reads as before.
#include "IniFile.h"

#include <QByteArray>
#include <QHash>
#include <QStringConverter>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

QString Fold(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

QByteArray ExpectedUnedited(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return bytes;
    const QByteArray rest = bytes.mid(3);
    const auto next = QStringConverter::encodingForData(rest);
    return !next || *next == QStringConverter::Utf8 ? rest : bytes;
}

// Folded key -> value of the key's first line, as ReadString finds it; one pass over the section.
QHash<QString, QString> FirstValues(const TIniFile &ini, const QString &section)
{
    QHash<QString, QString> values;
    ini.ForEachKey(section, [&values](const QString &key, const QString &value) {
        const QString folded = Fold(key);
        if (!values.contains(folded))
            values.insert(folded, value);
    });
    return values;
}

// A value as a caller would write one: no line break, no ']' (which could turn the line into a header).
QString ValueFrom(const QByteArray &bytes)
{
    QString value = QString::fromUtf8(bytes.mid(bytes.size() / 3, 12));
    value.remove(u'\n').remove(u'\r').remove(u']');
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TIniFile original(QString(), bytes);
    Check(original.Contents() == ExpectedUnedited(bytes), "unedited save changes bytes");

    // Pick the edit from the input itself.
    const size_t pick = qHash(bytes);
    QStringList sections = original.SectionNames();
    sections << QStringLiteral("Config") << QStringLiteral("NewSection");
    const QString section = sections.at(qsizetype(pick % size_t(sections.size())));
    QStringList keys = original.SectionKeys(section);
    keys << QStringLiteral("BtnCount") << QStringLiteral("0") << QStringLiteral("NewKey");
    const QString key = keys.at(qsizetype((pick >> 8) % size_t(keys.size())));
    const QString value = ValueFrom(bytes);

    TIniFile edited(QString(), bytes);
    edited.WriteString(section, key, value);
    const TIniFile reread(QString(), edited.Contents());
    Check(reread.ReadString(section, key, QStringLiteral("\x01none")) == value, "the key set does not read back");

    const QStringList before = original.SectionNames();
    QStringList after = reread.SectionNames();
    const bool sectionAdded = after.size() == before.size() + 1;
    if (sectionAdded) {
        Check(Fold(after.last()) == Fold(section), "an unexpected section was added");
        after.removeLast();
    }
    Check(after == before, "the sections changed");
    for (const QString &s : before) {
        const bool editedSection = Fold(s) == Fold(section);
        QStringList keysAfter = reread.SectionKeys(s);
        const QStringList keysBefore = original.SectionKeys(s);
        if (editedSection && keysAfter.size() == keysBefore.size() + 1)
            keysAfter.removeAt(keysAfter.lastIndexOf(key.trimmed()));
        Check(keysAfter == keysBefore, "the keys of a section changed");
        // Every other key reads as before: the first line of a key is the one read.
        const QHash<QString, QString> valuesBefore = FirstValues(original, s);
        QHash<QString, QString> valuesAfter = FirstValues(reread, s);
        if (editedSection)
            valuesAfter.insert(Fold(key), valuesBefore.value(Fold(key)));
        if (editedSection && !valuesBefore.contains(Fold(key)))
            valuesAfter.remove(Fold(key));
        Check(valuesAfter == valuesBefore, "another key reads differently");
        // The edited section's lookup (its key index was rebuilt) agrees with its lines.
        if (editedSection) {
            const QHash<QString, QString> lines = FirstValues(reread, s);
            for (auto it = lines.cbegin(); it != lines.cend(); ++it)
                Check(reread.ReadString(s, it.key(), QStringLiteral("\x01none")) == it.value(), "a lookup misses its line");
        }
    }
    return 0;
}
