// A scan as the librarian makes it: the real check window on the xcb platform (Xvfb with openbox,
// started here unless DISPLAY is set), the code typed as key events into the scan field, the
// window drawn again; a library with titles, authors and call numbers as large as the list
// (at least 100,000 books), the list holding 0, 100,000 and 1,000,000 rows; on the list file
// and on the shared list (a MariaDB server of the benchmark's own, the scan measured to its
// row kept in the queue file). What is counted is the processor time of the window's thread
// per scan (cpu_us, from the first key reaching the program; the keys come through the X
// server, as a reader's do), beside the same storing done bare in the same run: BM_Commit (the row and
// its mark inserted and committed with the list file's settings) and BM_Queue (the queue
// file's line written and synced). The ratio is cpu_us of BM_Scan over that of its anchor.
// BM_OpenCheckWindow is the activation of the window on such a list until its rows are drawn.
//
//   build-rel/bench/bench_scan --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "VirtualDisplay.h"
#include "XKeys.h"
#include "check/LibraryPublisher.h"
#include "check/LocalListStore.h"
#include "check/ScanQueue.h"
#include "check/ServerWorker.h"
#include "data/Connection.h"
#include "data/Statement.h"
#include "gui/CheckListModel.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"
#include "util/CallNumber.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int LeastBooks = 100000;

// A library file made once per size and copied into each data folder.
QString libraryFor(int books) {
    static QTemporaryDir made;
    const QString file = made.filePath(QStringLiteral("library-%1.db3").arg(books));
    if (!QFile::exists(file)) {
        createLibraryDatabase(file);
        addRealisticBooks(file, books);
    }
    return file;
}

void fillList(Connection& c, int rows, int books) {
    Statement st = c.prepare(QByteArrayLiteral("INSERT INTO chkTBL(Book_ID) VALUES (?)"));
    c.startTransaction();
    for (int i = 0; i < rows; ++i) {
        st.reset();
        st.bind(1, QVariant(1 + i % books));
        st.step();
    }
    c.commit();
}

struct Setup {
    DataFolder folder;
    ScriptedInteraction script; // answers the boxes of unknown numbers
    int books;
    std::unique_ptr<MariaDbServer> server;

    // A data folder with the library file and a list file of `listRows` rows.
    explicit Setup(int listRows) : books(std::max(LeastBooks, listRows)) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        QFile::copy(libraryFor(books), folder.file(QStringLiteral("Varov/VelNdata.db3")));
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        Connection c(QStringLiteral("fill"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(folder.file(QStringLiteral("chkData.db3")));
        LocalListStore::createTables(c);
        fillList(c, listRows, books);
    }
};

// Publishes the library file to the server as 「図書データをサーバーへ」 does, and fills the
// server's list.
void fillServer(MariaDbServer& server, const QString& database, const QString& libraryFile,
                int rows, int books) {
    Connection c(QStringLiteral("fill"));
    server.configure(c, database);
    Connection file(QStringLiteral("file"));
    file.setDatabase(libraryFile);
    LibraryPublisher::publish(file, c);
    CreateListTables(c);
    if (rows > 0)
        c.execute(
            QStringLiteral("INSERT INTO chkTBL(Book_ID) SELECT 1 + seq MOD %1 FROM seq_0_to_%2")
                .arg(books)
                .arg(rows - 1));
}

// The list file, or (shared) the list and the library on a server of the benchmark's own.
std::unique_ptr<Setup> makeSetup(int listRows, bool shared) {
    if (!shared)
        return std::make_unique<Setup>(listRows);
    auto s = std::make_unique<Setup>(0);
    s->books = std::max(LeastBooks, listRows);
    QFile::remove(s->folder.file(QStringLiteral("Varov/VelNdata.db3")));
    s->server = std::make_unique<MariaDbServer>(MariaDbServer::Options{});
    const QString database = makeServerLibrary(*s->server, 0);
    fillServer(*s->server, database, libraryFor(s->books), listRows, s->books);
    pointSettingsAtServer(s->folder.file(QStringLiteral("HM.db3")), *s->server, database);
    return s;
}

// The window shown, activated and settled: the list and the library read, drawn.
std::unique_ptr<TBookchk> openWindow() {
    auto w = std::make_unique<TBookchk>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get(), 10000))
        w->FormActivate();
    (void)QTest::qWaitFor([&] { return !w->checkList.libraryPending() && !w->checkList.working(); },
                          120000);
    QCoreApplication::processEvents();
    return w;
}

// The library's books in shelf order (call-number order), once per library file.
const std::vector<qint64>& shelfOrder(const QString& libraryFile) {
    static std::map<QString, std::vector<qint64>> made;
    std::vector<qint64>& books = made[libraryFile];
    if (!books.empty())
        return books;
    Connection c(QStringLiteral("shelves"));
    c.setDatabase(libraryFile);
    Statement st = c.prepare(QByteArrayLiteral("SELECT BOOK_ID, seikyu FROM BOOK"));
    const CallNumberOrder order;
    std::vector<std::pair<QByteArray, qint64>> keyed;
    while (st.step())
        keyed.emplace_back(order.key(st.column(1).toString()), st.columnInt64(0));
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [key, id] : keyed)
        books.push_back(id);
    return books;
}

// The codes of a walk along the shelves: the books in shelf order, now and then one that
// stands out of its place (every 40th), an unknown number (every 50th) or an ISBN barcode
// (every 100th), as on a real shelf.
QString codeFor(int n, const std::vector<qint64>& shelves, int books) {
    if (n % 100 == 0)
        return QString::number(9784000000000LL + n % 100000);
    if (n % 50 == 0)
        return QString::number(books + 1000 + n);
    const size_t at = shelves.size() / 3 + size_t(n); // from a third of the way along
    if (n % 40 == 0)
        return QString::number(shelves[(at + shelves.size() / 2) % shelves.size()]);
    return QString::number(shelves[at % shelves.size()]);
}

// One scan: the code's keys and Enter typed through the X server into the scan field, until
// its row is there (stored, or waiting on the shared list) and the window drawn again; the
// processor seconds of the window's thread. Not inlined, so that a profile can collect this.
[[gnu::noinline]] double typeAndDraw(TBookchk& w, XKeys& keys, const QString& code) {
    const int before = w.checkList.count() + w.checkList.waiting();
    return keys.type(code + u'\r',
                     [&] { return w.checkList.count() + w.checkList.waiting() > before; });
}

void scanThroughKeys(benchmark::State& state, bool shared) {
    const auto setup = makeSetup(int(state.range(0)), shared);
    const std::vector<qint64>& shelves = shelfOrder(libraryFor(setup->books));
    auto w = openWindow();
    XKeys keys(w.get());
    int n = 0;
    double cpu = 0;
    for (auto _ : state)
        cpu += typeAndDraw(*w, keys, codeFor(++n, shelves, setup->books));
    state.counters["cpu_us"] = 1e6 * cpu / double(state.iterations());
    state.counters["rows"] = double(w->checkList.count() + w->checkList.waiting());
    w->reject();
}

void BM_Scan(benchmark::State& state) {
    scanThroughKeys(state, false);
}
void BM_ScanShared(benchmark::State& state) {
    scanThroughKeys(state, true);
}

// The anchor of BM_Scan: the row and its mark inserted and committed on the list file, with
// the settings the check list writes it with.
void BM_Commit(benchmark::State& state) {
    const auto setup = makeSetup(int(state.range(0)), false);
    // The data module's options, as the check list's own connection has them.
    Connection c(QStringLiteral("commit"), QStringLiteral("SQLite"), DM->FDConnectionCK.options());
    c.setDatabase(setup->folder.file(QStringLiteral("chkData.db3")));
    LocalListStore::createTables(c);
    const QByteArray client(32, 'a');
    int n = 0;
    const double cpuBefore = measure::threadCpuSeconds();
    for (auto _ : state) {
        c.startTransaction();
        Statement& row = c.cached(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (?)"));
        row.bind(1, QVariant(1 + (++n * 7) % setup->books));
        row.step();
        Statement& mark = c.cached(
            QStringLiteral("INSERT OR REPLACE INTO chkScan(SNo, client, at) VALUES (?, ?, ?)"));
        mark.bind(1, QVariant(qlonglong(c.lastInsertRowId())));
        mark.bind(2, QVariant(QString::fromLatin1(client)));
        mark.bind(3, QVariant(QDateTime::currentMSecsSinceEpoch()));
        mark.step();
        c.commit();
    }
    state.counters["cpu_us"] =
        1e6 * (measure::threadCpuSeconds() - cpuBefore) / double(state.iterations());
}

// The anchor of BM_ScanShared: the scan's line kept in the queue file, on disk.
void BM_Queue(benchmark::State& state) {
    DataFolder folder;
    ScanQueue queue(folder.file(QStringLiteral("chkQueue.txt")),
                    ScanQueue::targetOf(QStringLiteral("127.0.0.1"), 3306, QStringLiteral("db")));
    const QByteArray client(32, 'a');
    qint64 n = 0;
    const double cpuBefore = measure::threadCpuSeconds();
    for (auto _ : state) {
        ++n;
        queue.add({client, n, 1 + (n * 7) % LeastBooks, QDateTime::currentMSecsSinceEpoch(), {}});
        // The server has it: the file is emptied as the worker does once nothing waits.
        if (n % 20 == 0) {
            std::vector<ScanQueue::Entry> sent;
            for (qint64 k = n - 19; k <= n; ++k)
                sent.push_back({client, k, {}, 0, {}});
            queue.markSent(sent);
        }
    }
    state.counters["cpu_us"] =
        1e6 * (measure::threadCpuSeconds() - cpuBefore) / double(state.iterations());
}

// From the activation of the check window on a list of that size to its rows drawn.
void BM_OpenCheckWindow(benchmark::State& state) {
    const auto setup = makeSetup(int(state.range(0)), false);
    for (auto _ : state) {
        TBookchk w;
        w.show();
        QCoreApplication::processEvents();
        const auto start = measure::Clock::now();
        w.FormActivate();
        // Drawn: the grid holds the list's rows and the window has been painted.
        while (w.XDBGrid1->rowCount() < state.range(0))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.SetIterationTime(measure::secondsSince(start));
        state.counters["rows"] = double(w.XDBGrid1->rowCount());
        w.reject();
    }
}

// BENCH_SCANS sets how many scans a run makes (fewer for a profile under callgrind).
int scans() {
    const int n = qEnvironmentVariableIntValue("BENCH_SCANS");
    return n > 0 ? n : 1000;
}
const auto sizes = [](benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(scans());
};
BENCHMARK(BM_Commit)->Apply(sizes);
BENCHMARK(BM_Scan)->Apply(sizes);
BENCHMARK(BM_Queue)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(scans());
BENCHMARK(BM_ScanShared)->Apply(sizes);
BENCHMARK(BM_OpenCheckWindow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const VirtualDisplay display;
    QApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
