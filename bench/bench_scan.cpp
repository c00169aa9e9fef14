// The whole scan path of the check window (digit filter, keyed lookup in a library of 100,000
// books, insert into chkTBL, the repeat count and progress, the feedback area and the grid's
// update with its row marks) with the list already holding 0, 100,000 and 1,000,000 rows, and
// the opening of the window on such a list; beside it, Qt's QTableView over the same model. BM_Commit is the bare append and commit of a row,
// the part of a scan that waits for the disk; a scan's own work is what it costs beyond that.
//
//   build-rel/bench/bench_scan --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "Measure.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/ListFile.h"
#include "gui/TBookchk.h"
#include "gui/CheckListModel.h"
#include "gui/XDBGrid.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

namespace {

void fillCheckList(const QString& file, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "Book_ID integer);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chkTBL(Book_ID) VALUES(?)", -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
        sqlite3_bind_int(st, 1, 1 + i % 100000);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Setup {
    DataFolder folder;
    ScriptedInteraction script;
    explicit Setup(int listRows) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        const QString lib = folder.file(QStringLiteral("Varov/VelNdata.db3"));
        createLibraryDatabase(lib);
        addBooks(lib, 100000);
        fillCheckList(folder.file(QStringLiteral("chkData.db3")), listRows);
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    }
};

// The grid stops following the list: what the window costs without it.
void detachGrid(TBookchk& w) {
    w.FDTable1.removeObserver(w.XDBGrid1);
    QObject::disconnect(w.GridModel, nullptr, w.XDBGrid1, nullptr);
}

enum class View { Grid, NoGrid, TableView };

// Scans into the shown window, each followed by the repaint of what changed.
void scanShown(benchmark::State& state, View view) {
    Setup setup(int(state.range(0)));
    TBookchk w;
    w.show();
    w.FormActivate();
    std::unique_ptr<QTableView> table;
    if (view != View::Grid)
        detachGrid(w);
    if (view == View::TableView) {
        // Qt's item view over the same model, in the grid's place, following the newest row
        // as the grid does.
        w.XDBGrid1->hide();
        table = std::make_unique<QTableView>(&w);
        table->setGeometry(w.XDBGrid1->geometry());
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(w.XDBGrid1->fontMetrics().height() + 6);
        table->verticalHeader()->hide();
        table->setModel(w.GridModel);
        table->setColumnWidth(0, 66);
        table->setColumnWidth(1, 115);
        table->show();
        QObject::connect(w.GridModel, &QAbstractItemModel::rowsInserted, table.get(),
                         [&](const QModelIndex&, int, int last) {
                             table->setCurrentIndex(w.GridModel->index(last, 0));
                         });
    }
    QCoreApplication::processEvents();
    int code = 0;
    for (auto _ : state) {
        // Known books (repeats once the list holds them all), now and then an unknown number or
        // an ISBN barcode, as on a real shelf.
        ++code;
        if (code % 100 == 0)
            w.Scan(QString::number(9784000000000LL + code % 100000));
        else
            w.Scan(QString::number(code % 50 == 0 ? 900000 + code : 1 + code % 100000));
        QCoreApplication::processEvents(); // the grid repaints what changed
    }
    state.counters["rows"] = double(w.FDTable1.recordCount());
}
void BM_Scan(benchmark::State& state) {
    scanShown(state, View::Grid);
}
// The window shown and repainted, the grid not following the list: beside BM_Scan, what the
// grid's own update costs.
void BM_ScanWindowWithoutGrid(benchmark::State& state) {
    scanShown(state, View::NoGrid);
}
BENCHMARK(BM_ScanWindowWithoutGrid)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);
// QTableView over the grid's model in its place: what Qt's item view would cost per scan.
void BM_ScanTableView(benchmark::State& state) {
    scanShown(state, View::TableView);
}
BENCHMARK(BM_ScanTableView)
    ->Arg(0)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// The same without the grid attached: what the view costs.
void BM_ScanNoView(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    TBookchk w;
    w.FormActivate();
    detachGrid(w);
    int code = 0;
    for (auto _ : state)
        w.Scan(QString::number(1 + code++ % 100000));
}
BENCHMARK(BM_ScanNoView)->Arg(0)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

BENCHMARK(BM_Scan)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

void BM_Commit(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    Table list(DM->FDConnectionCK, QStringLiteral("list"), QStringLiteral("chkTBL"),
               QStringLiteral("SNo"));
    list.addField({QStringLiteral("SNo"), FieldType::AutoInc});
    list.addField({QStringLiteral("Book_ID"), FieldType::Integer});
    list.open();
    ListFile::setUpWriting(DM->FDConnectionCK); // as the check list writes its file
    int code = 0;
    for (auto _ : state) {
        list.append();
        list.fieldByName(QStringLiteral("Book_ID")).setAsString(QString::number(++code));
        list.post();
    }
}
BENCHMARK(BM_Commit)->Arg(0)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_OpenCheckWindow(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    for (auto _ : state) {
        TBookchk w;
        w.FormActivate();
        benchmark::DoNotOptimize(w.FDTable1.recordCount());
    }
}
BENCHMARK(BM_OpenCheckWindow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
