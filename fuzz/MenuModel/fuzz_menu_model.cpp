// Menu rows and rights from arbitrary bytes through the menu model and the menu bar builder.
// Properties: the entries equal those of a plain reference walk of the pruning rules written
// apart from the model; a non-zero group keeps only permitted rows and never leaves a separator
// first or right after a heading or a separator; group 0 keeps every row; the builder places
// exactly the entries before the first one that skips a level, and throws only then.
#include "MainMenuBuilder.h"
#include "MenuModel.h"
#include "VarnholtIntf.h"

#include <QApplication>
#include <QMenuBar>
#include <QSet>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace {

void Require(bool ok)
{
    if (!ok)
        abort();
}

// Two bytes a row: site depth 0..4 and letter, kind (heading, separator, leaf, blank-library
// leaf), right 0..7 (0 or below needs none), and whether the right is granted.
struct FuzzRows
{
    qint32 group = 1;
    QVector<TDataSet::Row> menu;
    QVector<TDataSet::Row> rights;
    QSet<qint32> granted;
};

FuzzRows Decode(const uint8_t *data, size_t size)
{
    FuzzRows r;
    if (size == 0)
        return r;
    r.group = data[0] & 1;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t a = data[i], b = data[i + 1];
        const int depth = a % 5;
        const QString site = QString(depth, QChar(u'A' + (a >> 5) % 3));
        const int kind = (a >> 3) & 3;
        const qint32 right = qint32(b & 7) - 1;
        const QString caption = kind == 1 ? QStringLiteral("-") : QStringLiteral("r%1").arg(r.menu.size());
        const QString dll = kind >= 2 ? (kind == 2 ? QStringLiteral("m.dll") : QStringLiteral(" ")) : QString();
        r.menu.append({qint32(r.menu.size() + 1), dll, 0, right, caption, 0, site, 0, QString()});
        if (b & 8) {
            r.rights.append({1, 1, right});
            r.granted.insert(right);
        }
    }
    return r;
}

// The pruning rules, row by row, on row numbers: kept apart from the model on purpose.
QVector<qint32> ReferenceEntries(const FuzzRows &rows)
{
    struct Kept { qint32 id; int depth; bool plain; bool separator; };
    const auto isHeading = [](const Kept &k) { return k.plain && !k.separator; };
    QVector<Kept> kept;
    int previousDepth = 2;
    bool suppressed = true;
    for (const TDataSet::Row &row : rows.menu) {
        const qint32 right = row.at(3).toInt();
        const QString caption = row.at(4).toString();
        const Kept k{row.at(0).toInt(), int(row.at(6).toString().size()), right < 1 && row.at(1).toString().isEmpty(),
                     caption == QLatin1String("-")};
        bool take;
        if (rows.group == 0) {
            take = true;
        } else if (!k.separator) {
            if (!kept.isEmpty() && isHeading(kept.last()) && k.depth < previousDepth) {
                kept.removeLast();
                if (!kept.isEmpty() && isHeading(kept.last()) && kept.last().depth == 1 && k.depth == 1)
                    kept.removeLast();
            }
            take = right < 1 || rows.granted.contains(right);
            if (take)
                suppressed = k.plain;
        } else {
            if (!kept.isEmpty() && isHeading(kept.last()) && kept.last().depth > 1 && k.depth < previousDepth)
                kept.removeLast();
            take = !suppressed;
            suppressed = true;
        }
        if (take)
            kept.append(k);
        previousDepth = k.depth;
    }
    if (rows.group != 0 && !kept.isEmpty() && kept.last().plain)
        kept.removeLast();
    QVector<qint32> ids;
    for (const Kept &k : kept)
        ids.append(k.id);
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_menu_model";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static QMenuBar bar;
    static TMainMenuBuilder builder(&bar, [](QAction *) {});

    const FuzzRows rows = Decode(data, size);
    TDataSet menu({"MenuID", "DLLName", "ShowType", "RightID", "MenuCaption", "ImageIndex", "MenuSite", "ShortCut",
                   "Hint"},
                  rows.menu);
    TDataSet rights({"UserID", "GroupID", "RightID"}, rows.rights);
    const TMenuEntries entries = BuildMenuEntries(menu, rights, rows.group);

    QVector<qint32> ids;
    for (const TMyMenuInfo &e : entries)
        ids.append(e.MenuID);
    Require(ids == ReferenceEntries(rows));
    if (rows.group == 0) {
        Require(entries.size() == rows.menu.size());
    } else {
        for (int i = 0; i < entries.size(); ++i) {
            const TMyMenuInfo &e = entries.at(i);
            Require(e.IsSeparator() || e.RightID < 1 || rows.granted.contains(e.RightID));
            if (e.IsSeparator())
                Require(i > 0 && !entries.at(i - 1).IsSeparator() && !entries.at(i - 1).IsHeading());
        }
    }

    int placeable = 0;
    for (int parents = 1; placeable < entries.size(); ++placeable) {
        const int depth = entries.at(placeable).Depth();
        if (depth < 1 || depth > parents)
            break;
        parents = std::max(parents, depth + 1);   // the builder keeps every level it has seen
    }
    TMenuEntries menuInfos;
    bool threw = false;
    try {
        builder.Build(entries, menuInfos);
    } catch (const ShellException &) {
        threw = true;
    }
    Require(threw == (placeable < entries.size()));
    Require(builder.Items().size() == placeable);
    return 0;
}
