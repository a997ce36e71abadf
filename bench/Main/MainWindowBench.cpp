// Menu building and tab switching of the main window, each against a same-run baseline:
// - BuildMenuEntries + BuildMainMenu for 1,000 and 10,000 rows (nested four deep, a third of
//   the items denied) against creating the same QMenus/QActions directly;
// - one cxpgcMainChange with 50 open tabs against a bare QMdiSubWindow activation.
// The ratios are printed after the benchmark table.
#include "ChildWindows.h"
#include "MainMenuBuilder.h"
#include "MenuModel.h"
#include "PageControl.h"
#include "VarnholtIntf.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "BenchTiming.h"

namespace {

// Rows nested four deep (headings on levels 1 to 3, items on level 4), in MenuSite order.
std::unique_ptr<TDataSet> MenuRows(int count)
{
    // Finds the smallest fan-out whose four levels hold count rows: for 1,000 rows, 5 gives 5 + 25
    // + 125 + 625 = 780, too few, and 6 gives 1,554; for 10,000 rows it is 10 (11,110).
    int fanOut = 1;
    while (fanOut + fanOut * fanOut + fanOut * fanOut * fanOut + fanOut * fanOut * fanOut * fanOut < count)
        ++fanOut;
    QVector<TDataSet::Row> rows;
    rows.reserve(count);
    int leaf = 0;
    // Returns false once count rows exist. As the call sits in the loop conditions, the innermost
    // loop stops first and each outer one stops at its own next add, so the tree may end in the
    // middle of a branch.
    const auto add = [&](const QString &site, bool isLeaf) {
        if (rows.size() >= count)
            return false;
        // leaf advances for items only, as && skips it for headings: items 0, 3, 6 and so on get
        // right 99, which Rights() does not grant, and the others get right 1.
        const bool denied = isLeaf && (leaf++ % 3 == 0);
        // Cells go by position and must keep the order of the field names below. Both numbers are
        // taken before the append, so the first row has MenuID 1 and caption number 0.
        rows.append({int(rows.size()) + 1, isLeaf ? QStringLiteral("m.dll") : QString(), 0,
                     isLeaf ? (denied ? 99 : 1) : 0, QStringLiteral("菜单%1").arg(rows.size()), 0, site, 0, QString()});
        return true;
    };
    const auto code = [](int i) { return QChar(i < 10 ? u'0' + i : u'a' + (i - 10)); };
    // Each heading is added before the loop over its children runs, so rows come out parent first:
    // 0, 00, 000, 0000, 0001 and so on.
    for (int a = 0; a < fanOut && add(QString(code(a)), false); ++a)
        for (int b = 0; b < fanOut && add(QString(code(a)) + code(b), false); ++b)
            for (int c = 0; c < fanOut && add(QString(code(a)) + code(b) + code(c), false); ++c)
                for (int d = 0; d < fanOut && add(QString(code(a)) + code(b) + code(c) + code(d), true); ++d) {
                }
    return std::make_unique<TDataSet>(
        QStringList{"MenuID", "DLLName", "ShowType", "RightID", "MenuCaption", "ImageIndex", "MenuSite", "ShortCut", "Hint"},
        rows);
}

std::unique_ptr<TDataSet> Rights()
{
    return std::make_unique<TDataSet>(QStringList{"UserID", "GroupID", "RightID"}, QVector<TDataSet::Row>{{1, 1, 1}});
}

void BM_BuildMenu(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto rows = MenuRows(count);
    const auto rights = Rights();
    QMenuBar bar;
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries infos;
    double total = 0;
    for (auto _ : state) {
        const double start = ThreadNs();
        // Turning rows into entries is inside the clock here, while BM_DirectMenu prepares its
        // entries beforehand; the ratio therefore sets both steps against the creation of the
        // menus alone.
        builder.Build(BuildMenuEntries(*rows, *rights, 1), infos);
        total += ThreadNs() - start;
    }
    state.counters["items"] = double(builder.Items().size());
    // The name is the key by which main looks up the ratios, so the two must change together.
    Record(state, "menu/" + std::to_string(count), total);
}

// The same tree made straight from the entries: one QMenu per item with children, one QAction
// per other item, a tag and a click handler on each item that opens a module, the menu bar
// cleared and the old items deleted first.
void BM_DirectMenu(benchmark::State &state)
{
    const int count = int(state.range(0));
    const auto rows = MenuRows(count);
    const auto rights = Rights();
    const TMenuEntries entries = BuildMenuEntries(*rows, *rights, 1);
    QMenuBar bar;
    std::unique_ptr<QWidget> owner;
    int clicks = 0;
    double total = 0;
    for (auto _ : state) {
        const double start = ThreadNs();
        bar.clear();
        // Owns every menu and action of one round. The assignment deletes the previous round's
        // tree, so from the second round on that cost is part of the measured time.
        owner = std::make_unique<QWidget>();
        // Indexed by depth: parents[d] is the menu of the latest entry at depth d, and the null at
        // 0 stands for the menu bar.
        QVector<QMenu *> parents{nullptr};
        for (int i = 0; i < entries.size(); ++i) {
            const TMyMenuInfo &e = entries.at(i);
            const int level = e.Depth();
            // Works only because entries come parent first: an entry has children exactly when the
            // next one lies deeper.
            const bool hasChildren = i + 1 < entries.size() && entries.at(i + 1).Depth() > level;
            QMenu *parent = parents.value(level - 1);
            QAction *item;
            QMenu *menu = nullptr;
            if (hasChildren) {
                menu = new QMenu(e.MenuCaption, owner.get());
                item = menu->menuAction();
            } else {
                item = new QAction(e.MenuCaption, owner.get());
            }
            if (!e.DLLName.trimmed().isEmpty()) {   // an item that opens something needs its handler
                // Tags start at 1, so the first entry can be told from an item without a tag,
                // whose data reads as 0.
                item->setData(i + 1);
                QObject::connect(item, &QAction::triggered, owner.get(), [&clicks] { ++clicks; });
            }
            parent ? parent->addAction(item) : bar.addAction(item);
            // Forgets the menus of the branch just left, then stores this entry at index level.
            // After an entry at depth 3, one at depth 1 cuts the list to the null alone and
            // becomes parents[1].
            parents.resize(level);
            parents.append(menu);
        }
        total += ThreadNs() - start;
    }
    Record(state, "direct/" + std::to_string(count), total);
}

QWidget *Form(int i)
{
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("窗口 %1").arg(i)));
    return form;
}

struct TabHost
{
    // Declared first and so destroyed last: the layout makes area and tabs children of window, and
    // children, which was given both pointers, goes before them.
    QWidget window;
    QMdiArea *area = new QMdiArea;
    TPageControl *tabs = new TPageControl;
    std::unique_ptr<TChildWindows> children;

    TabHost()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(tabs);
        layout->addWidget(area, 1);
        children = std::make_unique<TChildWindows>(area, tabs);
        window.resize(1200, 800);
        window.show();
    }

    /// Opens count module windows, each with its tab, as the shell does.
    void OpenTabs(int count)
    {
        for (int i = 0; i < count; ++i)
            children->AddChildTab(children->ShowChildForm(Form(i), QStringLiteral("窗口%1").arg(i)));
        // Handles the events left over from opening the windows, so that the first timed switch
        // does not pay for them.
        QCoreApplication::processEvents();
    }
};

void BM_TabChange(benchmark::State &state)
{
    TabHost host;
    host.OpenTabs(50);
    QTabBar *bar = host.tabs->TabBar();
    int next = 0;
    double total = 0;
    for (auto _ : state) {
        // 7 and 50 share no factor, so all 50 tabs get their turn before one repeats (42, 49, 6,
        // 13), and the index differs from the one before; QTabBar emits currentChanged only on a
        // real change.
        next = (next + 7) % 50;
        const double start = ThreadNs();
        bar->setCurrentIndex(next);   // runs cxpgcMainChange
        // Repaints are queued rather than done in the call above; handling them before the clock
        // is read charges them to this switch.
        QCoreApplication::processEvents();
        total += ThreadNs() - start;
    }
    Record(state, "tabs", total);
}

// The handler alone: the strip's own repaint for the new selection happens before the clock
// starts, so what is timed is cxpgcMainChange and the MDI area's repaint it causes.
void BM_TabChangeHandler(benchmark::State &state)
{
    TabHost host;
    host.OpenTabs(50);
    QTabBar *bar = host.tabs->TabBar();
    int next = 0;
    double total = 0;
    for (auto _ : state) {
        next = (next + 7) % 50;
        {
            // Moves the selection without currentChanged, so the handler does not run yet. The
            // block must end before the direct call below, so that the bar's signals work again by
            // then.
            const QSignalBlocker quiet(bar);
            bar->setCurrentIndex(next);
        }
        QCoreApplication::processEvents();
        const double start = ThreadNs();
        host.children->cxpgcMainChange();
        QCoreApplication::processEvents();
        total += ThreadNs() - start;
    }
    Record(state, "handler", total);
}

// The baseline: the same 50 forms switched with plain Qt calls, without a tab strip. The count and
// the step of 7 match the tab benchmarks, so the same positions are visited.
void BM_BareSubWindowActivation(benchmark::State &state)
{
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    QVector<QMdiSubWindow *> subWindows;
    for (int i = 0; i < 50; ++i) {
        // The area takes ownership of the sub-window, and the sub-window of the form; the list
        // beside it only holds pointers.
        QMdiSubWindow *sub = area.addSubWindow(Form(i), Qt::FramelessWindowHint);
        sub->showMaximized();
        subWindows.append(sub);
    }
    QCoreApplication::processEvents();
    int next = 0;
    double total = 0;
    for (auto _ : state) {
        next = (next + 7) % 50;
        const double start = ThreadNs();
        subWindows.at(next)->showMaximized();
        area.setActiveSubWindow(subWindows.at(next));
        QCoreApplication::processEvents();
        total += ThreadNs() - start;
    }
    Record(state, "bare-tabs", total);
}

} // namespace

BENCHMARK(BM_BuildMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabChangeHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSubWindowActivation)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which loads the platform plugin. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Gives -1 when a measure has no entry, for instance because a benchmark filter left it out,
    // or when the divisor is 0. Medians of 3 ms and 2 ms give 1.50.
    const auto ratio = [](const char *a, const char *b) {
        const auto x = g_nsPerIteration.find(a), y = g_nsPerIteration.find(b);
        if (x == g_nsPerIteration.end() || y == g_nsPerIteration.end())
            return -1.0;
        const double denominator = Median(y->second);
        return denominator == 0 ? -1.0 : Median(x->second) / denominator;
    };
    std::printf("\nmenu 1,000 rows vs direct:          %.2fx (goal <= 1.5x)\n", ratio("menu/1000", "direct/1000"));
    std::printf("menu 10,000 rows vs direct:         %.2fx (goal <= 1.5x)\n", ratio("menu/10000", "direct/10000"));
    // Ten times the rows at a constant cost per row would print 10x, so the goal leaves a fifth on
    // top. The growth of the direct build shows how much comes from Qt itself.
    std::printf("menu growth 10,000 vs 1,000 rows:   %.2fx (goal <= 12x; direct: %.2fx)\n", ratio("menu/10000", "menu/1000"),
                ratio("direct/10000", "direct/1000"));
    std::printf("tab click (strip repaint included): %.2fx of bare activation\n", ratio("tabs", "bare-tabs"));
    std::printf("cxpgcMainChange vs bare activation: %.2fx (goal <= 2x)\n", ratio("handler", "bare-tabs"));
    // The goals are only printed: the exit code stays 0 when one is missed, and a line with -1.00x
    // means not measured, not a goal met.
    return 0;
}
