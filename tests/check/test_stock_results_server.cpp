// Stock-take results of the shared list on a server (Debian's mariadbd, table names compared
// exactly): the library published from its file and the same scans give the same results as
// the files; each PC's scans are walks of their own when books out of place are looked for.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ReasonCases.h"
#include "StockFixture.h"
#include "check/LibraryPublisher.h"
#include "check/ServerWorker.h"
#include "check/ServerListStore.h"
#include "data/ServerLogin.h"
#include "check/StockResults.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Scope = StockResults::Scope;
using Section = StockResults::Section;

// As Debian installs it: names stored and compared as written.
MariaDbServer& exactNames() {
    static std::unique_ptr<MariaDbServer> server;
    if (!server) {
        MariaDbServer::Options o;
        o.lowerCaseTableNames = 0;
        server = std::make_unique<MariaDbServer>(o);
    }
    return *server;
}

QString counted(const StockResults::Count& c) {
    return QStringLiteral("%1/%2/%3").arg(c.confirmed).arg(c.held).arg(c.onLoan);
}

QString cells(const StockResults::Row& row) {
    QStringList out;
    for (int c = 0; c <= int(StockResults::Column::Range); ++c)
        out << StockResults::cell(row, StockResults::Column(c));
    return out.join(u'|');
}

// Everything the window and the exports show of the results, a line each.
QStringList shown(const StockResults& r) {
    QStringList out{r.scopeLabel()};
    out << r.notes();
    for (const Section s : StockResults::Sections) {
        out << StockResults::title(s);
        for (const StockResults::Row& row : r.rows(s))
            out << cells(row);
    }
    out << QStringLiteral("total ") + counted(r.total());
    for (const StockResults::Count& c : r.classes())
        out << counted(c);
    for (const qint64 n : r.confirmedBooks())
        out << QString::number(n);
    return out;
}

// The book out of place as the section shows it, without its sequence numbers, which differ
// between a PC's scans alone and all PCs' scans together.
QStringList misplaced(const StockResults& r) {
    QStringList out;
    for (StockResults::Row row : r.rows(Section::Misplaced)) {
        row.scans.clear();
        out << cells(row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray client(char c) {
    return QByteArray(32, c);
}

struct ServerResults : ::testing::Test {
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));
    MariaDbServer& server = exactNames();
    // The data module's main connection on the server, as the results window gets it.
    Connection main{QStringLiteral("main"), QStringLiteral("MySQL")};

    void SetUp() override {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
    }

    // A new server database with the shared list's tables.
    void newDatabase() {
        main.close();
        const QString database = server.newDatabaseName();
        server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
        server.configure(main, database);
        CreateListTables(main);
    }

    // The results' reader of the server database, as the check window gives it.
    std::unique_ptr<ListReader> onServer() { return ServerListStore::readerFor(ServerLogin::of(main)); }

    void publish() {
        Connection file(QStringLiteral("file"));
        file.setDatabase(library);
        LibraryPublisher::publish(file, main);
    }

    // Rows as another program makes them: no note of the PC.
    void insertRows(const std::vector<QVariant>& numbers) {
        Statement st = main.prepare("INSERT INTO chkTBL(Book_ID) VALUES (?)");
        for (const QVariant& n : numbers) {
            st.bind(1, n);
            st.step();
            st.reset();
        }
    }

    StockResults fromFiles(const Scope& scope, const std::vector<QVariant>& scans) {
        QFile::remove(list);
        createCheckList(list, scans);
        return StockResults::compute(library, list, scope);
    }
};

TEST_F(ServerResults, TheServerGivesWhatTheFilesGive) {
    const Scope scopes[] = {Scope::all(),       Scope::place(1),    Scope::place(2),
                            Scope::ndcClass(9), Scope::ndcClass(0), Scope::place(42)};
    struct Library {
        const char* name;
        const char* without; // a table the library lacks
    };
    const Library libraries[] = {{"the whole library", nullptr},
                                 {"no storage places", "HKN"},
                                 {"no loan records", "kashibo"}};
    for (const Library& l : libraries) {
        SCOPED_TRACE(l.name);
        QFile::remove(library);
        createStockLibrary(library);
        if (l.without)
            dropLibraryTable(library, QString::fromLatin1(l.without));
        newDatabase();
        publish();
        insertRows(stockScans());
        for (const Scope& scope : scopes) {
            const StockResults files = fromFiles(scope, stockScans());
            SCOPED_TRACE(files.scopeLabel().toStdString());
            const StockResults fromServer = StockResults::compute(*onServer(), scope);
            const std::string expected = shown(files).join(u'\n').toStdString();
            EXPECT_EQ(shown(fromServer).join(u'\n').toStdString(), expected);
            // The two-connection entry point reads the same.
            EXPECT_EQ(shown(StockResults::compute(main, main, scope)).join(u'\n').toStdString(),
                      expected);
        }
        const auto places = StockResults::places(*onServer());
        const auto filePlaces = StockResults::places(library);
        ASSERT_EQ(places.size(), filePlaces.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].id, filePlaces[i].id);
            EXPECT_EQ(places[i].name, filePlaces[i].name);
        }
    }
}

TEST_F(ServerResults, EveryBookNotFoundHasItsReasonAsOnTheListFile) {
    for (const ReasonCase& c : reasonCases()) {
        SCOPED_TRACE(c.name);
        QFile::remove(library);
        createReasonLibrary(library, c);
        newDatabase();
        publish();
        writeReasonScans(main, c);
        const StockResults r = StockResults::compute(*onServer(), Scope::all());
        EXPECT_EQ(reasonsOf(r).toStdString(), c.reasons);
        EXPECT_EQ(rescanOf(r).toStdString(), c.rescan);
        EXPECT_EQ(loanedButFoundOf(r).toStdString(), c.loanedButFound);
    }
}

TEST_F(ServerResults, AServerWithoutTheLibraryIsToldNotCrashed) {
    newDatabase();
    try {
        StockResults::compute(*onServer(), Scope::all());
        FAIL() << "computed without a library";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(u"点検結果を集計できません。\r\n"));
        EXPECT_TRUE(e.message().contains(u"図書の表（BOOK）がありません"))
            << e.message().toStdString();
    }
}

TEST_F(ServerResults, EachPcWalksItsOwnShelves) {
    // Two shelves of ten books: PC A scans 913-ア with volume 8 after volume 2; PC B scans
    // 210-カ with volumes 6 and 7 moved together after volume 2. A third shelf comes from a
    // program that notes no PC, with 302 after 303.
    {
        Connection c(QStringLiteral("more"));
        c.setDatabase(library);
        for (int v = 1; v <= 10; ++v)
            c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu, HKN_ID) VALUES "
                                     "(%1, 'A%2', '913-ア-%2', 1), (%3, 'B%2', '210-カ-%2', 1), "
                                     "(%4, 'C%2', '480-ム-%2', 1)")
                          .arg(100 + v)
                          .arg(v)
                          .arg(200 + v)
                          .arg(300 + v));
    }
    newDatabase();
    publish();
    const std::vector<QVariant> a = {101, 102, 108, 103, 104, 105, 106, 107, 109, 110};
    const std::vector<QVariant> b = {201, 202, 206, 207, 203, 204, 205, 208, 209, 210};
    const std::vector<QVariant> c = {301, 303, 302, 304};
    qint64 seq = 0;
    // PC A's window is opened again after its third scan: a new session of the same PC, whose
    // scans go on from where the first one stopped.
    const auto sessionOf = [](char pc, size_t i) {
        return pc == 'a' ? QByteArray(16, 'a') + QByteArray(16, i < 3 ? '1' : '2') : client(pc);
    };
    for (size_t i = 0; i < a.size(); ++i) {
        for (const auto& [pc, scans] : {std::pair{'a', &a}, std::pair{'b', &b}})
            EXPECT_GT(DeliverScan(main, {sessionOf(pc, i), ++seq, (*scans)[i].toLongLong()}), 0);
        if (i < c.size())
            insertRows({c[i]});
    }

    QStringList alone;
    for (const auto* scans : {&a, &b, &c})
        alone << misplaced(fromFiles(Scope::all(), *scans));
    std::sort(alone.begin(), alone.end());
    ASSERT_EQ(alone.size(), 4); // 108; 206 and 207; 302 or 303
    EXPECT_EQ(
        misplaced(StockResults::compute(*onServer(), Scope::all())).join(u'\n').toStdString(),
        alone.join(u'\n').toStdString());

    // A list emptied by another program: numbers from 1 again, and each new row still goes
    // in with its PC.
    main.execute(QStringLiteral("TRUNCATE TABLE chkTBL"));
    EXPECT_EQ(DeliverScan(main, {client('c'), ++seq, 101}), 1);
    Statement st = main.prepare("SELECT client FROM chkScan WHERE SNo = 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toString(), QString::fromLatin1(client('c')));

    // Without the table of PCs (a login that may not make it) scans still go in.
    main.execute(QStringLiteral("DROP TABLE chkScan"));
    EXPECT_EQ(DeliverScan(main, {client('c'), ++seq, 102}), 2);
}

} // namespace
