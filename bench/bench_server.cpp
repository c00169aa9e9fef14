// The cost of one scan on each engine the lists and the library can live on: a keyed lookup
// in a BOOK table of 100,000 books and an append to chkTBL, through the same table objects the
// check window uses. The SQLite list has the list file's own settings
// (LocalListStore::setUpWriting: synchronous FULL, the journal kept); beside it, a MariaDB server
// on loopback (Debian's mariadbd, started by the program, every commit on disk). Also: opening a
// list of 1,000,000 rows. Then the same through the check-list core as the window uses it: a whole
// scan (lookup, append, and on the server the other PCs' rows brought in) and opening the list with
// its tally, on a PC's own file and on the list the PCs share on the server.
//
//   build-rel/bench/bench_server --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/LocalListStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int Books = 100000;
enum Engine { File = 0, Server = 1 };

// The family's statement for the file; its counterpart on the server.
const QString CreateFileList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
const QString CreateServerList =
    QStringLiteral("CREATE TABLE IF NOT EXISTS chkTBL (SNo INT NOT NULL AUTO_INCREMENT PRIMARY "
                   "KEY, Book_ID INT NULL)");

std::unique_ptr<MariaDbServer> server;

MariaDbServer& benchServer() {
    if (!server)
        server = std::make_unique<MariaDbServer>(MariaDbServer::Options{.durable = true});
    return *server;
}

// Rows in statements of a thousand each, inside one transaction.
void fill(Connection& c, const QString& head, int rows, const std::function<QString(int)>& row) {
    c.startTransaction();
    for (int first = 1; first <= rows; first += 1000) {
        QStringList values;
        for (int n = first; n < first + 1000 && n <= rows; ++n)
            values << row(n);
        c.execute(head + values.join(u','));
    }
    c.commit();
}

// A server database with the library's schema and `Books` books; its name.
QString serverLibrary(MariaDbServer& s) {
    const QString database = makeServerLibrary(s, 0);
    Connection library{QStringLiteral("library")};
    s.configure(library, database);
    fill(library, QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES "), Books,
         [](int n) { return QStringLiteral("(%1,'サンプル図書 %1')").arg(n); });
    return database;
}

struct Setup {
    DataFolder folder;
    Connection library{QStringLiteral("library")};
    Connection list{QStringLiteral("list")};
    Table book{library, QStringLiteral("bookTB"), QStringLiteral("Book"),
               QStringLiteral("BOOK_ID")};
    Table chk{list, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"), QStringLiteral("SNo")};

    Setup(int engine, int listRows) {
        if (engine == Server) {
            MariaDbServer& s = benchServer();
            const QString database = serverLibrary(s);
            s.configure(library, database);
            s.configure(list, database);
            list.execute(CreateServerList);
        } else {
            const QString file = folder.file(QStringLiteral("VelNData.db3"));
            createLibraryDatabase(file);
            addBooks(file, Books);
            library.setDatabase(file);
            list.setOption(QStringLiteral("SQLite.ForceCreateDatabase"), QStringLiteral("True"));
            list.setDatabase(folder.file(QStringLiteral("chkData.db3")));
            list.execute(CreateFileList);
            // As the check window writes its list: every commit synced, the journal kept.
            LocalListStore::setUpWriting(list);
        }
        if (listRows > 0)
            fill(list, QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES "), listRows,
                 [](int n) { return QStringLiteral("(%1)").arg(1 + n % Books); });
        chk.addField({QStringLiteral("SNo"), FieldType::AutoInc});
        chk.addField({QStringLiteral("Book_ID"), FieldType::Integer});
    }
};

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == Server ? "MariaDB loopback" : "SQLite file");
}

void BM_Lookup(benchmark::State& state) {
    Setup setup(int(state.range(0)), 0);
    setup.book.open();
    int code = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.book.findKey({1 + (code++ * 7919) % Books}));
    label(state);
}
BENCHMARK(BM_Lookup)->Arg(File)->Arg(Server)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Append(benchmark::State& state) {
    Setup setup(int(state.range(0)), 0);
    setup.chk.open();
    int code = 0;
    for (auto _ : state) {
        setup.chk.append();
        setup.chk.fieldByName(QStringLiteral("Book_ID")).setValue(1 + code++ % Books);
        setup.chk.post();
    }
    label(state);
}
BENCHMARK(BM_Append)->Arg(File)->Arg(Server)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// One whole scan: look the book up, then append it to the list.
void BM_Scan(benchmark::State& state) {
    Setup setup(int(state.range(0)), 0);
    setup.book.open();
    setup.chk.open();
    int code = 0;
    for (auto _ : state) {
        const int n = 1 + (code++ * 7919) % Books;
        benchmark::DoNotOptimize(setup.book.findKey({n}));
        setup.chk.append();
        setup.chk.fieldByName(QStringLiteral("Book_ID")).setValue(n);
        setup.chk.post();
    }
    label(state);
}
BENCHMARK(BM_Scan)->Arg(File)->Arg(Server)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_OpenList(benchmark::State& state) {
    Setup setup(int(state.range(0)), 1000000);
    for (auto _ : state) {
        setup.chk.close();
        setup.chk.open();
        benchmark::DoNotOptimize(setup.chk.recordCount());
    }
    label(state);
}
BENCHMARK(BM_OpenList)->Arg(File)->Arg(Server)->Unit(benchmark::kMillisecond)->Iterations(5);

// A data folder with a library of `Books` books and a check list of `listRows` rows, on the
// file of a PC alone or on the server, opened through the check-list core.
struct CoreSetup {
    DataFolder folder;
    ScriptedInteraction user;
    std::unique_ptr<CheckList> list;

    CoreSetup(int engine, int listRows) {
        TDM& dm = folder.dm();
        dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
        Connection listConnection{QStringLiteral("fill")};
        if (engine == Server) {
            MariaDbServer& s = benchServer();
            const QString database = serverLibrary(s);
            pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), s, database);
            s.configure(listConnection, database);
            listConnection.execute(CreateServerList);
        } else {
            QDir().mkpath(folder.file(QStringLiteral("Varov")));
            const QString file = folder.file(QStringLiteral("Varov/VelNData.db3"));
            createLibraryDatabase(file);
            addBooks(file, Books);
            listConnection.setOption(QStringLiteral("SQLite.ForceCreateDatabase"),
                                     QStringLiteral("True"));
            listConnection.setDatabase(folder.file(QStringLiteral("chkData.db3")));
            listConnection.execute(CreateFileList);
        }
        if (listRows > 0)
            fill(listConnection, QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES "), listRows,
                 [](int n) { return QStringLiteral("(%1)").arg(1 + n % Books); });
        list = std::make_unique<CheckList>(dm);
        list->open();
    }
};

void BM_CoreScan(benchmark::State& state) {
    CoreSetup setup(int(state.range(0)), 0);
    int code = 0;
    for (auto _ : state)
        setup.list->scan(QString::number(1 + (code++ * 7919) % Books));
    label(state);
}
BENCHMARK(BM_CoreScan)->Arg(File)->Arg(Server)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_CoreOpenList(benchmark::State& state) {
    CoreSetup setup(int(state.range(0)), 1000000);
    for (auto _ : state) {
        setup.list->close();
        setup.list->open();
        benchmark::DoNotOptimize(setup.list->count());
    }
    label(state);
}
BENCHMARK(BM_CoreOpenList)->Arg(File)->Arg(Server)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result = measure::runBenchmarks(argc, argv);
    server.reset();
    return result;
}
