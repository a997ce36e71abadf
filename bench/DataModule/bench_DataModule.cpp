// OpenRequest of DataModule.dll over 10,000 rows of G_TradeList, on the embedded file and on
// PostgreSQL (VARNHOLT_TEST_PG_URI), each against the same rows read with the bare C library in
// the same run. Prints the ratio data module / bare library per back end; run it with
// --benchmark_repetitions=5 on a busy machine.
#include "ServerConnection.h"
#include "ServerSchema.h"

#include "DataModuleIntf.h"
#include "DynamicLibrary.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

// Must stay a multiple of FillServer's kBatch, which writes only full batches: 10000 / 500 gives
// 20 inserts. The benchmarks compare their row count with it.
constexpr int kRows = 10000;
// Shared by both back ends and both ways of reading, so the ratios compare equal work. UserID 1001
// is the account FillServer writes, so the filter drops none of its rows.
const char *const kSelect = "select * from G_TradeList where UserID = 1001 order by TradeID";

// Lives in main for the whole run. An empty pgUri means no PostgreSQL server was given, and its
// benchmarks skip themselves; pgBase serves to create and drop the database that pgUri names.
struct BenchServers
{
    QTemporaryDir dir;
    QString sqliteUri;
    QString sqlitePath;
    QString pgBase;
    QString pgUri;
    QString pgDatabase;
    DynamicLibrary library;
    IDataModuleIntf *(*create)(const char *) = nullptr;
    void (*destroy)(IDataModuleIntf *) = nullptr;
};

// Registered benchmark functions receive only their State, so they reach the servers through this
// pointer. It is null until main sets it.
BenchServers *g_servers = nullptr;

// For statements that return no rows; any other status is printed and the caller goes on. A failed
// connection ends up there too, since libpq reads a null result as a fatal error. Each call has
// its own connection with no open transaction, which PostgreSQL demands for creating or dropping a
// database.
void PgCommand(const QString &uri, const QString &sql)
{
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
    PQclear(result);
    PQfinish(conn);
}

// Schema without the demo data, then kRows orders in batches of multi-row inserts.
void FillServer(const QString &uri)
{
    auto connection = CreateServerConnection(TServerLocation::Parse(uri, QString()), MissingServerFile::CreateEmpty);
    InstallServerSchema(*connection, false);
    // One transaction spans all batches, so the cost of a commit is paid once, not per insert.
    TServerTransaction transaction(*connection);
    constexpr int kBatch = 500;
    for (int first = 0; first < kRows; first += kBatch) {
        QString sql = QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, "
                                     "Status, Payment, PostTime, RecFlag) values ");
        for (int i = first; i < first + kBatch; ++i) {
            if (i > first)
                sql += u',';
            // Each arg call fills the lowest marker left, so their order matters; %2 and %3 are
            // each used twice. For i = 1234: shop 1, T20260001234, receiver 70, payment 33.4, time
            // 2026-11-03 10:34:00. Days stop at 28, so the date exists in every month.
            sql += QStringLiteral("(1001, %1, 'T%2', 'buyer_%2', '收货人%3', '上海市浦东新区世纪大道%3号', '已发货', %4, '2026-%5-%6 %7:%8:00', 1)")
                       .arg(1 + i % 2).arg(20260000000LL + i).arg(i % 97).arg(10 + (i % 1000) / 10.0)
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                       .arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        }
        connection->Execute(sql);
    }
    // The benchmarks read over connections of their own and see the rows only once they are
    // committed.
    transaction.Commit();
}

// The body of both data module benchmarks. The module is created and destroyed outside the loop,
// so neither counts in the time per call.
void DataModuleOpen(benchmark::State &state, const QString &uri)
{
    // SkipWithError only marks the run; the return keeps a module from being created for an empty
    // URI.
    if (uri.isEmpty()) {
        state.SkipWithError("VARNHOLT_TEST_PG_URI is not set");
        return;
    }
    IDataModuleIntf *module = g_servers->create(uri.toUtf8().constData());
    const QString sql = QString::fromLatin1(kSelect);
    for (auto _ : state) {
        // Built anew for each pass, so setting up and tearing down the request is part of the
        // measured time.
        TOpenSQLRequest request(sql);
        module->OpenRequest(&request);
        // A short result would look fast; the error mark makes ReportRuns leave this run out of
        // the ratios.
        if (request.FDataSet->RecordCount() != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(request.FDataSet.get());
    }
    // The object came from the library, so it goes back through the library's own function, not
    // through delete.
    g_servers->destroy(module);
}

void BM_DataModule_Sqlite(benchmark::State &state) { DataModuleOpen(state, g_servers->sqliteUri); }
void BM_DataModule_PostgreSql(benchmark::State &state) { DataModuleOpen(state, g_servers->pgUri); }

// Every cell read with its typed accessor: the least work any client of the library does.
void BM_Bare_Sqlite(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_servers->sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        // Prepared and finalized in each pass, so parsing and planning the statement count as part
        // of a call; only opening the file stays outside.
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        qint64 sum = 0;
        int rows = 0;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: sum += sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: sum += qint64(sqlite3_column_double(stmt, c)); break;
                case SQLITE_NULL: break;
                // Text and blobs: the first byte and the length make the library deliver the cell
                // without a copy being taken.
                default: sum += sqlite3_column_text(stmt, c)[0] + sqlite3_column_bytes(stmt, c); break;
                }
            }
        }
        sqlite3_finalize(stmt);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

// The rows kept in plain containers, as any call that returns a result after the statement is
// gone must do: the fair baseline for a materialised data set.
using KeptCell = std::variant<std::monostate, qint64, double, std::string>;
using KeptRows = std::vector<std::vector<KeptCell>>;

// The same walk as BM_Bare_Sqlite, but each cell is copied into KeptRows; the gap between the two
// is the price of keeping the result.
void BM_BareKept_Sqlite(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_servers->sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        const int columns = sqlite3_column_count(stmt);
        KeptRows rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The reference holds only until the next emplace_back on rows, which may move them;
            // it is not used beyond this row.
            std::vector<KeptCell> &row = rows.emplace_back();
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row.emplace_back(qint64(sqlite3_column_int64(stmt, c))); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
                // No argument gives the monostate alternative, which stands for an SQL null.
                case SQLITE_NULL: row.emplace_back(); break;
                default:
                    // The library's text pointer ends with the next step, hence the copy. The
                    // explicit length keeps zero bytes inside the value.
                    row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                                 size_t(sqlite3_column_bytes(stmt, c))));
                    break;
                }
            }
        }
        sqlite3_finalize(stmt);
        if (rows.size() != size_t(kRows))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_close(db);
}

// PQexecParams returns with the whole result in memory, so the row count is known up front and the
// rows are held twice until PQclear.
void BM_BareKept_PostgreSql(benchmark::State &state)
{
    if (g_servers->pgUri.isEmpty()) {
        state.SkipWithError("VARNHOLT_TEST_PG_URI is not set");
        return;
    }
    PGconn *conn = PQconnectdb(g_servers->pgUri.toUtf8().constData());
    for (auto _ : state) {
        // The last 0 asks for text format, so numbers are kept as strings too. Without a
        // connection the result is null, counts as 0 rows and is reported as a wrong row count.
        PGresult *result = PQexecParams(conn, kSelect, 0, nullptr, nullptr, nullptr, nullptr, 0);
        const int count = PQntuples(result);
        const int columns = PQnfields(result);
        KeptRows rows(count);
        for (int r = 0; r < count; ++r) {
            rows[r].reserve(columns);
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue returns an empty string for a null, so only this test tells the two
                // apart.
                if (PQgetisnull(result, r, c))
                    rows[r].emplace_back();
                else
                    rows[r].emplace_back(std::string(PQgetvalue(result, r, c), size_t(PQgetlength(result, r, c))));
            }
        }
        PQclear(result);
        if (count != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    PQfinish(conn);
}

// Needs no null test: a null reads as an empty string whose terminator and length both add 0 to
// the sum.
void BM_Bare_PostgreSql(benchmark::State &state)
{
    if (g_servers->pgUri.isEmpty()) {
        state.SkipWithError("VARNHOLT_TEST_PG_URI is not set");
        return;
    }
    PGconn *conn = PQconnectdb(g_servers->pgUri.toUtf8().constData());
    for (auto _ : state) {
        PGresult *result = PQexecParams(conn, kSelect, 0, nullptr, nullptr, nullptr, nullptr, 0);
        qint64 sum = 0;
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                sum += PQgetvalue(result, r, c)[0] + PQgetlength(result, r, c);
        }
        PQclear(result);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    PQfinish(conn);
}

// Console output as usual, plus the mean time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition: the one least disturbed by other work on the machine.
        for (const Run &run : runs) {
            // Leaves out failed runs and the aggregates (mean, median, deviation) that repetitions
            // add; the iteration test also guards the division below.
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            // The accumulated times are seconds over all iterations: 2.0 s in 400 iterations gives
            // 0.005 s per call.
            const Times times{run.real_accumulated_time / double(run.iterations),
                              run.cpu_accumulated_time / double(run.iterations)};
            // The bare function name, without suffixes such as the repetition count, so all
            // repetitions share one key and PrintRatio finds it.
            const std::string name = run.run_name.function_name;
            const auto known = m_seconds.find(name);
            // Real time decides, and the CPU time comes from that same repetition: of 12, 10 and
            // 11 ms the 10 ms run is kept whole.
            if (known == m_seconds.end() || times.real < known->second.real)
                m_seconds[name] = times;
        }
    }

    // Call after the run. A benchmark that was skipped, failed or filtered out on the command line
    // has no entry and prints as not measured. 30 ms against 20 ms prints 1.50, which just meets
    // the goal.
    void PrintRatio(const char *label, const std::string &ours, const std::string &bare) const
    {
        const auto a = m_seconds.find(ours);
        const auto b = m_seconds.find(bare);
        if (a == m_seconds.end() || b == m_seconds.end() || b->second.real <= 0 || b->second.cpu <= 0) {
            std::printf("%-30s not measured\n", label);
            return;
        }
        std::printf("%-30s %-24s / %-22s = %.2f real, %.2f CPU\n", label, ours.c_str(), bare.c_str(),
                    a->second.real / b->second.real, a->second.cpu / b->second.cpu);
    }

private:
    struct Times
    {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> m_seconds;
};

} // namespace

// The macro registers each function under its own name, and main's PrintRatio calls repeat these
// names as strings; a rename must change both. The unit affects the console table only.
BENCHMARK(BM_Bare_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareKept_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataModule_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_PostgreSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareKept_PostgreSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataModule_PostgreSql)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Takes the --benchmark_ options out of argv before anything else runs.
    benchmark::Initialize(&argc, argv);
    BenchServers servers;
    g_servers = &servers;
    if (!servers.library.Load(QStringLiteral(VARNHOLT_BIN_DIR "/DLL/DataModule.dll"))) {
        std::fprintf(stderr, "%s\n", qPrintable(servers.library.ErrorString()));
        return 1;
    }
    servers.create = servers.library.ResolveAs<IDataModuleIntf *(*)(const char *)>("CreateDataModule");
    servers.destroy = servers.library.ResolveAs<void (*)(IDataModuleIntf *)>("DestroyDataModule");

    servers.sqlitePath = servers.dir.filePath(QStringLiteral("bench.db"));
    servers.sqliteUri = QStringLiteral("sqlite:") + servers.sqlitePath;
    FillServer(servers.sqliteUri);

    servers.pgBase = qEnvironmentVariable("VARNHOLT_TEST_PG_URI");
    if (!servers.pgBase.isEmpty()) {
        // The process id keeps two runs on the same server from sharing a database.
        servers.pgDatabase = QStringLiteral("varnholt_bench_%1").arg(QCoreApplication::applicationPid());
        PgCommand(servers.pgBase, QStringLiteral("create database %1").arg(servers.pgDatabase));
        QUrl url(servers.pgBase);
        // Replaces only the database name; host, user and options of the given URI stay.
        url.setPath(u'/' + servers.pgDatabase);
        servers.pgUri = url.toString();
        FillServer(servers.pgUri);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios per call, fastest repetition of each (goal <= 1.50):\n");
    reporter.PrintRatio("SQLite, bare cursor walk", "BM_DataModule_Sqlite", "BM_Bare_Sqlite");
    reporter.PrintRatio("SQLite, bare rows kept", "BM_DataModule_Sqlite", "BM_BareKept_Sqlite");
    reporter.PrintRatio("PostgreSQL, bare cursor walk", "BM_DataModule_PostgreSql", "BM_Bare_PostgreSql");
    reporter.PrintRatio("PostgreSQL, bare rows kept", "BM_DataModule_PostgreSql", "BM_BareKept_PostgreSql");

    // Goes through pgBase because PostgreSQL will not drop the database a session is connected to;
    // force ends sessions still open on it.
    if (!servers.pgDatabase.isEmpty())
        PgCommand(servers.pgBase, QStringLiteral("drop database if exists %1 with (force)").arg(servers.pgDatabase));
    benchmark::Shutdown();
    return 0;
}
