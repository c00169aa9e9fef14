// Uncatalogued books on the desktop: the ISBN box's 「本の情報を調べる」, the lookup window that
// waits for the lookup without holding up the check window and hands the reader's keys on to
// the scan field, the ISBN on the provisional list before anything is sent (a full disk said in
// the window), and the provisional list window.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "RecordingSound.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SmallDisk.h"
#include "data/AppSettings.h"
#include "gui/BookLookupDialog.h"
#include "gui/ProvisionalListWindow.h"
#include "gui/ProvisionalLookup.h"
#include "gui/QtUserInteraction.h"
#include "gui/TBookchk.h"
#include "gui/TypeAheadBox.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

using Response = LoopbackHttpServer::Response;

namespace {

// Paths for which the tests give the loopback servers their answers: the first two on `ndl`, the
// third on `store`.
const QByteArray NdlSearch = "/api/opensearch";
const QByteArray NdlRecord = "/api/oaipmh";
const QByteArray StoreSearch = "/services/api/BooksBook/Search/20170404";

// Gives the first visible top-level window of type T, or null while there is none, so it can be
// polled until the window appears.
template <typename T> T* shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// The label must exist under that object name, as the pointer is used at once.
QString labelText(QWidget* w, const char* name) {
    return w->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

QPushButton* button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

// Runs the lookup and the provisional list against loopback servers that stand in for the two book
// services. init() gives each test a new data folder, new servers and settings that point to them;
// cleanup() takes them down again. Most checks compare what a window says with what the list
// really holds, and where a comparison doesn't wait, the result must be there as soon as the call
// returns.
class ProvisionalWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<LoopbackHttpServer> ndl, store;
    std::unique_ptr<RecordingSound> sound;

    // The fixtures carry {BASE} and {HOST} where a service's address belongs. The server's address
    // is known only at run time, so it is filled in here, and `ndl` must exist before this is
    // called.
    QByteArray ndlFixture(const char* name) const {
        QByteArray text = readFixture(QStringLiteral("ndl/") + QString::fromLatin1(name));
        text.replace("{BASE}", ndl->baseUrl().toUtf8());
        text.replace("{HOST}", "127.0.0.1");
        return text;
    }
    // Reads the shared instance's list. The full-disk test has a ProvisionalLookup of its own and
    // must ask that one instead.
    std::vector<ProvisionalBook> books() { return ProvisionalLookup::instance().list().books(); }

private Q_SLOTS:
    // Qt Test calls this before each test. The order matters: the servers must exist before their
    // addresses can be stored in the settings.
    void init() {
        folder = std::make_unique<DataFolder>();
        makeCheckLibrary(*folder, 10);
        ndl = std::make_unique<LoopbackHttpServer>();
        store = std::make_unique<LoopbackHttpServer>();
        AppSettings& s = DM->settings();
        s.setValue(AppSettings::NdlBaseUrl, ndl->baseUrl());
        s.setValue(AppSettings::RakutenBaseUrl, store->baseUrl());
        s.setValue(AppSettings::HttpTimeout, QStringLiteral("2"));
        sound = std::make_unique<RecordingSound>();
    }
    void cleanup() {
        // Windows still open, for instance after a failed test, go first, while the servers and
        // the folder exist. topLevelWidgets() returns a list of its own, so deleting inside the
        // loop doesn't disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<BookLookupDialog*>(w) || qobject_cast<ProvisionalListWindow*>(w))
                delete w;
        sound.reset();
        store.reset();
        ndl.reset();
        folder.reset();
    }

    void theBoxOffersTheLookupAndScanningGoesOnWhileItRuns() {
        // The real interaction and not the scripted one: this test needs the actual box with its
        // button.
        QtUserInteraction interaction;
        setUserInteraction(&interaction);
        // The library service holds its answer until the check window has scanned on.
        std::atomic<bool> answer{false};
        Response held = Response::ok(ndlFixture("opensearch-isbn.xml"), "application/xml");
        // Waits at most 500 × 10 ms = 5 s for `answer`, then lets the response go anyway.
        held.beforeAnswer = [&answer] {
            for (int i = 0; i < 500 && !answer; ++i)
                QThread::msleep(10);
        };
        ndl->on(NdlSearch, held);
        ndl->on(NdlRecord, Response::ok(ndlFixture("oaipmh-record.xml"), "application/xml"));

        auto w = openCheckWindow();
        QString offered;
        // `offered` is compared right after typeScan(), so the box has to be served while
        // typeScan() is still running. A timer started beforehand does that from the box's event
        // loop.
        auto* poll = new QTimer(qApp);
        connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* box = shown<TypeAheadBox>();
            if (!box)
                return;
            // Stopped before the clicks, so that events handled during them can't run this a
            // second time; deleteLater() because the timer is still in its own signal.
            poll->stop();
            poll->deleteLater();
            offered = button(box, "choice")->text();
            // A code begun in the box is not lost when the button ends it.
            QTest::keyClicks(box->okButton(), QStringLiteral("12"));
            QTest::mouseClick(button(box, "choice"), Qt::LeftButton);
        });
        poll->start(5);
        typeScan(*w, QStringLiteral("9784000000000"));
        QCOMPARE(offered, QStringLiteral("本の情報を調べる"));
        QTRY_VERIFY(shown<BookLookupDialog>());
        BookLookupDialog* lookup = shown<BookLookupDialog>();
        // The "12" typed on the box's button ends up in the scan field.
        QTRY_COMPARE(w->Edit1->text(), QStringLiteral("12"));
        // The unknown ISBN is stored as the first entry with book number 0; the scan of 5 further
        // down adds "2:5".
        QCOMPARE(storedCheckList(folder->file(QStringLiteral("chkData.db3"))),
                 QStringList{QStringLiteral("1:0")});
        QVERIFY(labelText(lookup, "status").contains(QStringLiteral("調べています")));
        // On the list before the answer: a lookup cut short loses nothing.
        QVERIFY(labelText(lookup, "listState")
                    .startsWith(QStringLiteral("ISBNを仮登録リストに入れました")));
        // The server is still holding its answer, so this row can't come from it: it has the ISBN
        // and an empty title.
        QCOMPARE(books().size(), size_t(1));
        QCOMPARE(books()[0].text(ProvisionalBook::ISBN), QStringLiteral("9784000000000"));
        QCOMPARE(books()[0].text(ProvisionalBook::syomei2), QString());

        // The reader's keys that reach the lookup window are scans of the check window.
        w->Edit1->clear();
        // The field was cleared first, or the 5 would join the 12 left there. The keys are sent to
        // the lookup window itself, yet the scan must be stored by the check window.
        QTest::keyClicks(lookup, QStringLiteral("5"));
        QTest::keyClick(lookup, Qt::Key_Return);
        QCOMPARE(storedCheckList(folder->file(QStringLiteral("chkData.db3"))),
                 (QStringList{QStringLiteral("1:0"), QStringLiteral("2:5")}));
        QVERIFY(!button(lookup, "add")->isEnabled());

        // Lets the held response go; from here on the window has to be waited for.
        answer = true;
        QTRY_VERIFY(labelText(lookup, "title").startsWith(QStringLiteral("本の話")));
        QCOMPARE(labelText(lookup, "source"), QStringLiteral("国立国会図書館"));
        QVERIFY(!labelText(lookup, "publisher").isEmpty());
        QCOMPARE(labelText(lookup, "year"), QStringLiteral("2020.4"));
        QCOMPARE(labelText(lookup, "listState"), QStringLiteral("仮登録リストに入れました。"));
        const auto kept = books();
        // Still one book: the answer fills in the row made at the start instead of adding a second
        // one.
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept[0].text(ProvisionalBook::ISBN), QStringLiteral("9784000000000"));
        QVERIFY(kept[0].text(ProvisionalBook::syomei2).startsWith(QStringLiteral("本の話")));
        QCOMPARE(kept[0].source, QStringLiteral("国立国会図書館"));
        QCOMPARE(kept[0].SNo, 1);
        QVERIFY(!button(lookup, "add")->isEnabled());
        // `interaction` is a local of this test, so the global pointer to it is cleared before it
        // goes.
        setUserInteraction(nullptr);
    }

    void aLookupWithoutARecordPutsTheIsbnOnTheListAtOnce() {
        ScriptedInteraction user;
        // Both services refuse, so no record can be found and the row keeps just its ISBN.
        ndl->on(NdlSearch, Response::withStatus(503));
        store->on(StoreSearch, Response::withStatus(403));
        QWidget owner;
        BookLookupDialog* lookup =
            ProvisionalLookup::instance().lookUp(QStringLiteral("9784000000017"), 4, &owner);
        // Compared without waiting: the row must be written inside lookUp(), before any answer can
        // be handled.
        QCOMPARE(books().size(), size_t(1));
        QTRY_VERIFY(labelText(lookup, "status").contains(QStringLiteral("HTTP 503")));
        const QString status = labelText(lookup, "status");
        QVERIFY2(status.contains(
                     QStringLiteral("国立国会図書館（127.0.0.1）: 要求を断られました（HTTP 503）")),
                 qPrintable(status));
        QVERIFY(
            labelText(lookup, "listState").contains(QStringLiteral("仮登録リストに入れました")));
        // Even without a record there is nothing left to add, as the ISBN is on the list already.
        QVERIFY(!button(lookup, "add")->isEnabled());
        QCOMPARE(books().size(), size_t(1));
        QCOMPARE(books()[0].text(ProvisionalBook::syomei2), QString());
        // The number handed to lookUp() is the one kept with the book.
        QCOMPARE(books()[0].SNo, 4);

        // A window closed before its answer came loses nothing either, found or not.
        ndl->on(NdlSearch, Response::ok(ndlFixture("opensearch-isbn.xml"), "application/xml"));
        // Closed straight after it opens. The row is there at once, and its title must still
        // arrive later although the window is closed. Only the search has an answer set here, so
        // the title has to come from that alone.
        ProvisionalLookup::instance().lookUp(QStringLiteral("9784000000000"), 6, &owner)->close();
        QCOMPARE(books().size(), size_t(2));
        QTRY_VERIFY(books()[1].text(ProvisionalBook::syomei2).startsWith(QStringLiteral("本の話")));
        // The refusals are told in the lookup window's own status; no message box may appear.
        QVERIFY(user.shown.empty());
    }

    // The provisional list on a full disk: the window says so in Japanese instead of waiting
    // for ever, its button stays for trying again, and the ISBN with its texts goes on the
    // list once there is room.
    void aFullDiskIsSaidAndTheBookGoesOnTheListOnceThereIsRoom() {
        ScriptedInteraction user;
        ndl->on(NdlSearch, Response::ok(ndlFixture("opensearch-isbn.xml"), "application/xml"));
        ndl->on(NdlRecord, Response::ok(ndlFixture("oaipmh-record.xml"), "application/xml"));
        SmallDisk disk(256 * 1024);
        const QString file = ProvisionalList::fileIn(disk.path());
        // Filled before the first lookup, so that already the first write of the ISBN fails.
        disk.fill();
        // An instance of its own, because this list must lie on the small disk and not where the
        // shared one keeps its file.
        ProvisionalLookup lookups(file, DM->FDConnectionHM.databaseFile());
        QWidget owner;
        BookLookupDialog* lookup = lookups.lookUp(QStringLiteral("9784000000000"), 3, &owner);
        // Read without waiting: the failed write must be in the window when lookUp() returns, and
        // the message names the file.
        const QString said = labelText(lookup, "listState");
        QVERIFY2(said.startsWith(QStringLiteral("仮登録リスト「%1」に書き込めません。").arg(file)),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("ディスクがいっぱい")), qPrintable(said));
        // The opposite of the tests above: the button stays enabled as long as the book is not on
        // the list.
        QVERIFY(button(lookup, "add")->isEnabled());
        // The answer comes, and the window shows it; the list still has no room.
        QTRY_VERIFY(labelText(lookup, "title").startsWith(QStringLiteral("本の話")));
        // The two labels are independent: the lookup reports success while the list still reports
        // the full disk.
        QVERIFY(labelText(lookup, "status").contains(QStringLiteral("見つかりました")));
        QVERIFY(labelText(lookup, "listState").contains(QStringLiteral("ディスクがいっぱい")));
        QVERIFY(button(lookup, "add")->isEnabled());

        disk.free();
        // The retry uses the answer that came meanwhile, so one click stores the ISBN, the title
        // and the number 3 as a single row.
        QTest::mouseClick(button(lookup, "add"), Qt::LeftButton);
        QCOMPARE(labelText(lookup, "listState"), QStringLiteral("仮登録リストに入れました。"));
        QVERIFY(!button(lookup, "add")->isEnabled());
        const auto kept = lookups.list().books();
        QCOMPARE(kept.size(), size_t(1));
        QVERIFY(kept[0].text(ProvisionalBook::syomei2).startsWith(QStringLiteral("本の話")));
        QCOMPARE(kept[0].SNo, 3);
        QVERIFY(user.shown.empty());
        // The window goes before `lookups` and `disk`, which end with this test.
        delete lookup;
    }

    // Follows one list through an edit, an addition during an edit, a removal and both exports;
    // each step starts from the rows the step before left.
    void theListIsEditedRemovedFromAndExported() {
        ScriptedInteraction user;
        ProvisionalLookup& p = ProvisionalLookup::instance();
        IsbnLookupResult r;
        r.isbn = QStringLiteral("9784000000017");
        r.outcome = IsbnLookupResult::Outcome::Found;
        r.book.syomei2 = QStringLiteral("まちがい");
        p.add(r, 3);
        // Only the ISBN changes in `r`, so the second book starts with the same wrong title as the
        // first.
        r.isbn = QStringLiteral("9784000000024");
        p.add(r, 8);
        QWidget owner;
        ProvisionalListWindow* window = p.showList(&owner);
        QTableWidget* table = window->table();
        QCOMPARE(table->rowCount(), 2);
        // Columns: 連番, 登録日, ISBN, 書名 ...
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("3"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("9784000000017"));
        // Changing the cell is enough: the next line expects the new title in the stored list
        // without any save step.
        table->item(0, 3)->setText(QStringLiteral("正しい書名"));
        QCOMPARE(p.list().books()[0].text(ProvisionalBook::syomei2), QStringLiteral("正しい書名"));

        // A book added while the window is open shows up in it, and a cell being edited then
        // keeps what was typed.
        table->setCurrentCell(1, 3);
        table->editItem(table->item(1, 3));
        auto* editor = table->findChild<QLineEdit*>();
        QVERIFY(editor);
        // The text is put in the open editor but not confirmed. The add() that follows must
        // therefore store it before the table takes in the third row, or it would be lost.
        editor->setText(QStringLiteral("打ちかけ"));
        r.isbn = QStringLiteral("9784000000031");
        p.add(r, 9);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(p.list().books()[1].text(ProvisionalBook::syomei2), QStringLiteral("打ちかけ"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("打ちかけ"));

        table->setCurrentCell(1, 3);
        // Set before the click, as the answer to the question asked before a book is removed.
        user.answers = {UserInteraction::Answer::Yes};
        QTest::mouseClick(button(window, "remove"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 2);
        // The book ending in 024 was row 1; with it gone, the one ending in 031 moves up from row
        // 2.
        QCOMPARE(p.list().books()[1].text(ProvisionalBook::ISBN), QStringLiteral("9784000000031"));

        const QString csv = folder->file(QStringLiteral("out.CSV"));
        user.saveFiles = {csv};
        QTest::mouseClick(button(window, "csv"), Qt::LeftButton);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Two books are left, so three line ends mean one line besides theirs.
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(bytes.contains("\"9784000000031\""));
        QCOMPARE(user.fileDialogs.back().initialName, QStringLiteral("仮登録リスト.CSV"));
        const QString xlsx = folder->file(QStringLiteral("out.xlsx"));
        user.saveFiles = {xlsx};
        QTest::mouseClick(button(window, "xlsx"), Qt::LeftButton);
        // QFileInfo gives size 0 for a file that doesn't exist, so this also shows that the file
        // was written.
        QVERIFY(QFileInfo(xlsx).size() > 0);
    }
};

QTEST_MAIN(ProvisionalWindowTest)
#include "tst_provisional_window.moc"
