// The filter of a result set (TDataSet::SetFilter / SetFiltered). Properties: any filter text
// either applies or throws ShellException (nothing else escapes, the set stays usable); a filter
// "<field> = '<value>'" (quotes doubled) keeps exactly the rows whose value reads as that text,
// and "<field> <> '<value>'" exactly the other rows that are not null.
// First byte: 0 = the rest is a filter text; otherwise its low bits pick the field and the
// comparison, and the rest is the value.
#include "DataSet.h"
#include "ShellException.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

QVector<TDataSet::Row> Rows(const QString &value)
{
    return {{QStringLiteral("sysTitle"), value, 1},
            {value, QStringLiteral("演示"), 2},
            {value + u'x', value, QVariant()},
            {QVariant(), QVariant(), 5.5},
            {QStringLiteral("O'Brien"), QString(), -3},
            {QStringLiteral(""), QStringLiteral("a = 'b'"), 0}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QStringList columns{QStringLiteral("CfgKey"), QStringLiteral("CfgValue"), QStringLiteral("N_1")};
    TDataSet set(columns, Rows(text));
    if (data[0] == 0) {
        set.SetFilter(text);
        try {
            set.SetFiltered(true);
        } catch (const ShellException &) {
            return 0;
        }
        if (set.RecordCount() > set.AllRows().size())
            abort();
        int seen = 0;
        for (set.First(); !set.Eof(); set.Next())
            ++seen;
        if (seen != set.RecordCount())
            abort();
        return 0;
    }
    const int field = data[0] % 3;
    const bool notEqual = (data[0] / 3) % 2 == 1;
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    set.SetFilter(QStringLiteral(" %1 %2 '%3' ").arg(columns.at(field), notEqual ? QStringLiteral("<>") : QStringLiteral("="), quoted));
    try {
        set.SetFiltered(true);
    } catch (const ShellException &) {
        abort();   // a well-formed filter is refused
    }
    QVector<int> expected;
    for (int i = 0; i < set.AllRows().size(); ++i) {
        const QVariant &cell = set.AllRows().at(i).at(field);
        if (!cell.isNull() && (cell.toString() == text) != notEqual)
            expected.append(i);
    }
    if (set.RecordCount() != expected.size())
        abort();
    int n = 0;
    for (set.First(); !set.Eof(); set.Next(), ++n) {
        const QVariant cell = set.FieldValue(field);
        if (cell != set.AllRows().at(expected.at(n)).at(field))
            abort();
    }
    return 0;
}
