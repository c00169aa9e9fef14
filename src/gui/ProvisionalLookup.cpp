/*
 * Takes an ISBN through a lookup and onto the provisional list. lookUp() creates one shared Entry,
 * stores the bare ISBN, starts the runner and files the entry under the ticket it returns;
 * finished() finds it again by that ticket and records the answer. Both the answer and the
 * window's add button end in storeAndShow(), so a failed write can be repeated at any time from
 * what the entry remembers. The list window follows through listChanged.
 */
#include "gui/ProvisionalLookup.h"

#include "data/DbError.h"
#include "data/TDM.h"
#include "gui/BookLookupDialog.h"
#include "gui/Guard.h"
#include "gui/ProvisionalListWindow.h"
#include "gui/WindowPlacement.h"
#include "platform/UserInteraction.h"
#include "util/Isbn.h"

#include <QApplication>

ProvisionalLookup::ProvisionalLookup(const QString& listFile, const QString& settingsFile,
                                     QObject* parent)
    : QObject(parent), listFile_(listFile), list_(listFile), runner_(settingsFile) {
    connect(&runner_, &IsbnLookupRunner::finished, this, &ProvisionalLookup::finished);
}

ProvisionalLookup::~ProvisionalLookup() {
    // The window refers to list_, which is still alive here and is destroyed only after this body.
    delete listWindow_.data(); // it shows this object's list
}

ProvisionalLookup& ProvisionalLookup::instance() {
    // The object belongs to qApp and is deleted with it; the QPointer then turns null instead of
    // dangling.
    static QPointer<ProvisionalLookup> one;
    const QString listFile = ProvisionalList::fileIn(DM->dataFolder());
    // The program keeps one data folder; a host (or a test) that changes it gets a new list.
    if (one && one->listFile_ != listFile)
        delete one.data();
    if (!one)
        one = new ProvisionalLookup(listFile, DM->FDConnectionHM.databaseFile(), qApp);
    return *one;
}

BookLookupDialog* ProvisionalLookup::lookUp(const QString& typed, qint64 SNo, QWidget* owner) {
    auto entry = std::make_shared<Entry>();
    entry->isbn = isbn::complete13(typed.trimmed());
    entry->SNo = SNo;
    auto* window = new BookLookupDialog(entry->isbn, owner);
    entry->window = window;
    // On the list before anything is sent, so that nothing the librarian asked for is lost,
    // however the lookup ends.
    QString problem;
    try {
        store(*entry);
    } catch (const DbError& e) {
        problem = e.message();
    }
    window->showKept(entry->id != 0, problem);
    // From here the map keeps the entry alive, even if its window is closed before the answer
    // comes.
    pending_[runner_.start(entry->isbn)] = entry;
    // The connection holds the entry as well, so the button still works after finished() has
    // dropped it from the map.
    connect(window, &BookLookupDialog::addRequested, this,
            [this, entry] { guarded([&] { storeAndShow(*entry); }); });
    connect(window, &BookLookupDialog::listRequested, this,
            [this, owner] { guarded([&] { showList(owner); }); });
    window->show();
    return window;
}

ProvisionalListWindow* ProvisionalLookup::showList(QWidget* owner) {
    // The owner and the place beside it count only when the window is made; one already open is
    // just brought to the front.
    if (!listWindow_) {
        listWindow_ = new ProvisionalListWindow(*this, owner);
        if (owner)
            WindowPlacement::beside(*listWindow_, *owner->window());
    }
    listWindow_->show();
    listWindow_->raise();
    listWindow_->activateWindow();
    return listWindow_;
}

// Any outcome but Found gives a row with the ISBN and number and otherwise empty texts. If the
// list throws, no signal is sent.
qint64 ProvisionalLookup::add(const IsbnLookupResult& result, qint64 SNo) {
    ProvisionalBook book = ProvisionalBook::fromLookup(
        result.isbn,
        result.outcome == IsbnLookupResult::Outcome::Found ? result.book : TBookData{});
    book.source = result.outcome == IsbnLookupResult::Outcome::Found ? result.source : QString();
    book.SNo = SNo;
    const qint64 id = list_.add(book);
    Q_EMIT listChanged();
    return id;
}

// Can be called again at any point, doing only what is still missing. Normally the first call adds
// the bare ISBN and the second fills in the texts. If the first failed, id is still 0 and the
// second adds the book with its texts at once. Both id and filled are set only after the write has
// returned, so an exception leaves the step open.
void ProvisionalLookup::store(Entry& e) {
    const bool found = e.answered && e.result.outcome == IsbnLookupResult::Outcome::Found;
    if (e.id == 0) {
        IsbnLookupResult r = e.answered ? e.result : IsbnLookupResult{};
        r.isbn = e.isbn;
        e.id = add(r, e.SNo);
        e.filled = found;
    } else if (found && !e.filled) {
        ProvisionalBook book = ProvisionalBook::fromLookup(e.isbn, e.result.book);
        book.source = e.result.source;
        list_.fillIn(e.id, book); // a book the librarian removed meanwhile stays removed
        e.filled = true;
        Q_EMIT listChanged();
    }
}

void ProvisionalLookup::storeAndShow(Entry& e) {
    QString problem;
    try {
        store(e);
    } catch (const DbError& error) {
        problem = error.message();
    }
    if (!e.window) {
        // Closed before its answer came: the list's failure must still be heard.
        if (!problem.isEmpty())
            ui().inform(problem, UserInteraction::Icon::Warning);
        return;
    }
    // The second argument says whether all there is to keep is on the list. With id 7 and a book
    // found whose texts could not be written, it is false; with id 7 and nothing found, it is
    // true, as the ISBN is all there is.
    if (e.answered)
        e.window->showResult(e.result,
                             e.id != 0 &&
                                 (e.filled || e.result.outcome != IsbnLookupResult::Outcome::Found),
                             problem);
    else
        e.window->showKept(e.id != 0, problem);
}

void ProvisionalLookup::finished(quint64 ticket, const IsbnLookupResult& result) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    // A copy, because the map may hold the last reference and erasing would destroy the entry.
    const std::shared_ptr<Entry> e = it->second;
    pending_.erase(it);
    e->answered = true;
    e->result = result;
    e->result.isbn = e->isbn;
    storeAndShow(*e);
}
