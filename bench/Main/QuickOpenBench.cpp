// Quick open, per keystroke, over a 10,000-entry menu against a plain substring filter over the
// same captions in the same run:
// - BM_QuickOpenFilter: TQuickOpenIndex::Filter (caption, full pinyin and initials; prefix hits
//   ranked first) for every prefix of a few typed queries, as each keystroke asks;
// - BM_PlainSubstringFilter: QString::contains(query, Qt::CaseInsensitive) over the captions,
//   the positions of the hits collected, for the same keystrokes;
// - BM_QuickOpenIndex: building the index once per pop-up (not per keystroke), for scale.
// The ratio is printed after the benchmark table.
#include "MainMenuBuilder.h"
#include "MenuItem.h"
#include "QuickOpenIndex.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "BenchTiming.h"

namespace {

// 10,000 openable entries under 100 headings in 10 top-level menus; captions made of two
// business words and a number, as a large shop's menu reads.
TMenuEntries MenuEntries()
{
    static const char *const words[] = {"订单", "查询", "商品", "库存", "采购", "退货", "报表", "销售", "店铺", "客户",
                                        "统计", "管理", "设置", "日志", "财务", "发货", "入库", "出库", "盘点", "报损",
                                        "会员", "促销", "价格", "供应商", "物流", "审核", "打印", "导出", "同步", "账号"};
    constexpr int wordCount = int(std::size(words));
    TMenuEntries entries;
    int n = 0;
    const auto add = [&](const QString &site, const QString &caption, bool leaf) {
        TMyMenuInfo e;
        e.MenuID = ++n;
        e.MenuSite = site;
        e.MenuCaption = caption;
        e.DLLName = leaf ? QStringLiteral("m.dll") : QString();
        entries.append(e);
    };
    const auto code = [](int i) { return QString(QChar(i < 10 ? u'0' + i : u'a' + (i - 10))); };
    for (int a = 0; a < 10; ++a) {
        add(code(a), QString::fromUtf8(words[a]), false);
        for (int b = 0; b < 10; ++b) {
            add(code(a) + code(b), QString::fromUtf8(words[(a + b) % wordCount]) + QStringLiteral("管理"), false);
            for (int c = 0; c < 100; ++c) {
                const int i = a * 1000 + b * 100 + c;
                const QString caption = QString::fromUtf8(words[i % wordCount]) +
                                        QString::fromUtf8(words[(i / wordCount + c) % wordCount]) + QString::number(c);
                add(code(a) + code(b) + QStringLiteral("x"), caption, true);   // only the length counts
            }
        }
    }
    return entries;
}

// Every prefix of each query: what one keystroke after another asks for.
QStringList Keystrokes()
{
    QStringList strokes;
    for (const char *query : {"ddcx", "dingdanchaxun", "订单查询", "kucun", "xs", "报表1"}) {
        const QString text = QString::fromUtf8(query);
        for (int i = 1; i <= text.size(); ++i)
            strokes.append(text.left(i));
    }
    return strokes;
}

struct Menu
{
    QMenuBar bar;
    TMainMenuBuilder builder{&bar, [](QAction *) {}};
    Menu()
    {
        TMenuEntries infos;
        builder.Build(MenuEntries(), infos);
    }
};

void BM_QuickOpenFilter(benchmark::State &state)
{
    Menu menu;
    const TQuickOpenIndex index(menu.bar);
    const QStringList strokes = Keystrokes();
    qsizetype hits = 0;
    double total = 0;
    for (auto _ : state) {
        const double start = ThreadNs();
        for (const QString &stroke : strokes)
            hits += index.Filter(stroke).size();
        total += ThreadNs() - start;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["entries"] = index.Size();
    state.counters["keystrokes"] = double(strokes.size());
    Record(state, "quick-open", total / double(strokes.size()));
}

void BM_PlainSubstringFilter(benchmark::State &state)
{
    Menu menu;
    QStringList captions;
    for (QAction *item : menu.builder.Items()) {
        if (MenuItemTag(item) > 0)
            captions.append(MenuItemCaption(item));
    }
    const QStringList strokes = Keystrokes();
    qsizetype hits = 0;
    double total = 0;
    for (auto _ : state) {
        const double start = ThreadNs();
        for (const QString &stroke : strokes) {
            QList<int> found;
            for (int i = 0; i < captions.size(); ++i) {
                if (captions.at(i).contains(stroke, Qt::CaseInsensitive))
                    found.append(i);
            }
            hits += found.size();
        }
        total += ThreadNs() - start;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["entries"] = double(captions.size());
    Record(state, "substring", total / double(strokes.size()));
}

void BM_QuickOpenIndex(benchmark::State &state)
{
    Menu menu;
    int size = 0;
    for (auto _ : state) {
        const TQuickOpenIndex index(menu.bar);
        size = index.Size();
    }
    state.counters["entries"] = size;
}

} // namespace

BENCHMARK(BM_QuickOpenFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSubstringFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickOpenIndex)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto a = g_nsPerIteration.find("quick-open"), b = g_nsPerIteration.find("substring");
    if (a != g_nsPerIteration.end() && b != g_nsPerIteration.end()) {
        const double quick = Median(a->second), plain = Median(b->second);
        std::printf("\nper keystroke over 10,000 entries (thread CPU time, medians): quick open %.3f ms, "
                    "plain substring %.3f ms\nquick open vs plain substring filter: %.2fx (goal <= 3x)\n",
                    quick / 1e6, plain / 1e6, quick / plain);
    }
    return 0;
}
