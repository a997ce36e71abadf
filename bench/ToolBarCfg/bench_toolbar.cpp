// Rebuilding the shortcut row (as every resize of the main window does) against creating the
// same buttons directly, and the menu search on its own.
//
// A 2,000-item menu (20 top-level menus, each with 10 submenus of 9 items plus 10 items of its
// own) and a layout of 40 entries spread over the whole tree, the last near its end. The last
// lines print the median times and the ratios; the goals: rebuild <= 2 ms, rebuild / direct <= 2.
#include "ImageList.h"
#include "MenuItem.h"
#include "ToolBarCfg.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {
constexpr int kEntries = 40;
constexpr int kRowWidth = 100000;   // wide enough that no entry is cut

QAction *AddItem(QWidget *menu, const QString &caption, int imageIndex)
{
    QAction *action = NewMenuItem(caption, imageIndex, menu);
    menu->addAction(action);
    return action;
}

QMenu *AddSubmenu(QWidget *parent, const QString &caption)
{
    QMenu *menu = NewSubMenu(caption, 0, parent);
    parent->addAction(menu->menuAction());
    return menu;
}

struct Setup
{
    Setup()
    {
        for (int i = 0; i < 58; ++i) {
            QPixmap p(16, 16);
            p.fill(QColor::fromHsv(i * 6, 200, 200));
            images.Add(p);
        }
        // 20 x (10 submenus + 10 x 9 items + 10 items) = 2,000 items below the top level.
        QStringList all;
        for (int t = 0; t < 20; ++t) {
            QMenu *top = AddSubmenu(window.menuBar(), QStringLiteral("模块%1").arg(t));
            for (int s = 0; s < 10; ++s) {
                const QString subCaption = QStringLiteral("分类%1-%2").arg(t).arg(s);
                QMenu *sub = AddSubmenu(top, subCaption);
                all.append(subCaption);
                for (int i = 0; i < 9; ++i) {
                    const QString caption = QStringLiteral("功能%1-%2-%3").arg(t).arg(s).arg(i);
                    AddItem(sub, caption, (t + s + i) % 57);
                    all.append(caption);
                }
            }
            for (int i = 0; i < 10; ++i) {
                const QString caption = QStringLiteral("单据%1-%2").arg(t).arg(i);
                AddItem(top, caption, i);
                all.append(caption);
            }
        }
        // Pre-order positions 49, 99, ..., 1999: the search has to walk nearly the whole tree.
        QByteArray layout = "[Config]\nBtnCount=" + QByteArray::number(kEntries) + '\n';
        for (int e = 0; e < kEntries; ++e) {
            captions.append(all.at(e * 50 + 49));
            layout += QByteArray::number(e) + '=' + captions.last().toUtf8() + ',' + QByteArray::number(1000 + e) + '\n';
        }
        QFile file(dir.filePath(ToolBarLayout::FileName));
        file.open(QIODevice::WriteOnly);
        file.write(layout);
        file.close();

        auto *central = new QWidget(&window);
        auto *column = new QVBoxLayout(central);
        coolBar = new TCoolBar(central);
        direct = new QWidget(central);
        column->addWidget(coolBar);
        column->addWidget(direct);
        window.setCentralWidget(central);
        window.resize(1600, 900);
        window.show();
        QCoreApplication::processEvents();
        builder = std::make_unique<TToolBarBuilder>(*window.menuBar(), *coolBar, images,
                                                    dir.filePath(ToolBarLayout::FileName), [] {});
    }

    QTemporaryDir dir;
    TImageList images;
    QMainWindow window;
    TCoolBar *coolBar = nullptr;
    QWidget *direct = nullptr;
    QStringList captions;
    std::unique_ptr<TToolBarBuilder> builder;
};

Setup *g_setup = nullptr;

void SettleEvents(benchmark::State &state)
{
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

void BM_BuildToolBar(benchmark::State &state)
{
    for (auto _ : state) {
        g_setup->builder->BuildToolBar(kRowWidth);
        SettleEvents(state);
    }
    if (g_setup->coolBar->ToolBar()->ButtonCount() != kEntries + 1)
        state.SkipWithError("the row does not hold every entry");
}

// Baseline: the same 40 buttons plus the add button, made and placed by hand with no file and
// no menu search.
void BM_CreateButtonsDirectly(benchmark::State &state)
{
    std::vector<QToolButton *> buttons;
    for (auto _ : state) {
        while (!buttons.empty()) {
            delete buttons.back();
            buttons.pop_back();
        }
        int left = 0;
        for (int e = 0; e <= kEntries; ++e) {
            auto *button = new QToolButton(g_setup->direct);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            button->setIconSize(QSize(16, 16));
            button->setIcon(g_setup->images.Icon(e % 57));
            button->setText(e < kEntries ? g_setup->captions.at(e) : QStringLiteral("新 增"));
            const int width = button->sizeHint().width();
            button->setGeometry(left, 0, width, TToolBar::ButtonHeight);
            left += width;
            button->show();
            buttons.push_back(button);
        }
        SettleEvents(state);
    }
    qDeleteAll(buttons);
}

// The menu search alone: one walk for all captions, against a tree search per caption.
void BM_FindCaptionsWithIndex(benchmark::State &state)
{
    for (auto _ : state) {
        TMenuCaptionIndex index(*g_setup->window.menuBar(), g_setup->captions);
        for (const QString &caption : std::as_const(g_setup->captions))
            benchmark::DoNotOptimize(index.Find(caption));
    }
}

void BM_FindCaptionsByTreeSearch(benchmark::State &state)
{
    const QList<QAction *> topLevel = g_setup->window.menuBar()->actions();
    for (auto _ : state) {
        for (const QString &caption : std::as_const(g_setup->captions)) {
            QAction *found = nullptr;
            for (QAction *top : topLevel) {
                if (FindMenuItemByCaption(top, caption, found))
                    break;
            }
            benchmark::DoNotOptimize(found);
        }
    }
}

BENCHMARK(BM_BuildToolBar)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_CreateButtonsDirectly)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindCaptionsWithIndex)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_FindCaptionsByTreeSearch)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Console output as usual, and the medians kept for the ratios.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;   // microseconds
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup setup;
    g_setup = &setup;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_setup = nullptr;

    const auto median = [&](const char *name) { return reporter.medians[name]; };
    const double build = median("BM_BuildToolBar"), direct = median("BM_CreateButtonsDirectly");
    const double index = median("BM_FindCaptionsWithIndex"), tree = median("BM_FindCaptionsByTreeSearch");
    if (build > 0 && direct > 0)
        std::printf("median rebuild %.0f us (goal <= 2000), direct %.0f us, ratio rebuild/direct %.2f (goal <= 2)\n",
                    build, direct, build / direct);
    if (index > 0 && tree > 0)
        std::printf("median caption index %.0f us, tree search per caption %.0f us, ratio %.2f\n", index, tree,
                    index / tree);
    benchmark::Shutdown();
    return 0;
}
