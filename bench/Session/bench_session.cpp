// The log clean-up of a folder with 10,000 files in 100 sub-folders, against a bare walk of the
// same tree that stats every entry. Prints the ratio of the two times at the end.
#include "LogFileCleaner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Log/<nn>/ with a mix of names: recent dates, dates with a time and several dots, no date.
// None is old enough to go, so every run walks the same tree.
class LogTree
{
public:
    LogTree()
    {
        const QDate today = QDate::currentDate();
        for (int folder = 0; folder < kFolders; ++folder) {
            const QString dir = Log() + QStringLiteral("/%1").arg(folder, 2, 10, QLatin1Char('0'));
            QDir().mkpath(dir);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                // The remainder keeps dates 0 to 28 days back: i = 30 gives yesterday, as i = 1
                // does.
                const QString day = today.addDays(-(i % 29)).toString(QStringLiteral("yyyy-MM-dd"));
                QString name;
                // Dates and minutes repeat within a folder, so each name also carries i to stay
                // unique. For i = 62 the remainder is 2 and the name ends in "
                // 08:02:00.trace.62.txt".
                switch (i % 4) {
                case 0:
                case 1: name = day + QStringLiteral(".%1.log").arg(i); break;
                case 2: name = day + QStringLiteral(" 08:%1:00.trace.%2.txt").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i); break;
                default: name = QStringLiteral("module-%1.txt").arg(i); break;
                }
                QFile file(dir + u'/' + name);
                // Opening for writing is enough to create the file, which stays empty; the
                // destructor closes it.
                file.open(QIODevice::WriteOnly);
            }
        }
    }
    QString Program() const { return m_dir.path(); }
    QString Log() const { return m_dir.filePath(QStringLiteral("Log")); }

private:
    // Initialised before the constructor body, which already needs Log(). Its destructor removes
    // the whole tree.
    QTemporaryDir m_dir;
};

// Builds the tree on the first call and returns that same one afterwards, so both benchmarks walk
// identical files. It lives until the program exits.
const LogTree &Tree()
{
    static const LogTree tree;
    return tree;
}

void BM_BareWalkWithStat(benchmark::State &state)
{
    const std::string root = Tree().Log().toStdString();
    for (auto _ : state) {
        std::size_t files = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            // lstat reports on a symbolic link itself, not its target, so a link is never counted
            // as a regular file.
            struct stat info{};
            if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                ++files;
        }
        // Uses the count, so the compiler cannot drop the work that produces it.
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_BareWalkWithStat)->Unit(benchmark::kMillisecond);

void BM_ClearLogFiles(benchmark::State &state)
{
    const QString program = Tree().Program();
    // Taken once, so every iteration passes the same time.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state)
        ClearLogFiles(program, QStringLiteral("Log"), now);
}
BENCHMARK(BM_ClearLogFiles)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            // Times are per iteration, in the benchmark's unit. A name reported again overwrites
            // its earlier value.
            realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> realTimes;
    std::map<std::string, double> cpuTimes;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Tree();   // built before timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The map is not const because operator[] adds a missing name with 0. If a filter leaves out
    // the walk, the ratio is therefore 0 instead of a division by zero; 30 ms over 20 ms gives
    // 1.50.
    const auto ratio = [](std::map<std::string, double> &times) {
        const double walk = times["BM_BareWalkWithStat"];
        return walk > 0 ? times["BM_ClearLogFiles"] / walk : 0.0;
    };
    std::printf("ClearLogFiles / bare walk with stat: real time %.2f, CPU time %.2f (limit 2.00)\n",
                ratio(reporter.realTimes), ratio(reporter.cpuTimes));
    benchmark::Shutdown();
    return 0;
}
