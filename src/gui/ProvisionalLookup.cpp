#include "gui/ProvisionalLookup.h"

#include "data/TDM.h"
#include "gui/BookLookupDialog.h"
#include "gui/Guard.h"
#include "gui/ProvisionalListWindow.h"
#include "gui/WindowPlacement.h"
#include "util/Isbn.h"

#include <QApplication>

ProvisionalLookup::ProvisionalLookup(const QString& listFile, const QString& settingsFile,
                                     QObject* parent)
    : QObject(parent), listFile_(listFile), list_(listFile), runner_(settingsFile) {
    connect(&runner_, &IsbnLookupRunner::finished, this, &ProvisionalLookup::finished);
}

ProvisionalLookup::~ProvisionalLookup() {
    delete listWindow_.data(); // it shows this object's list
}

ProvisionalLookup& ProvisionalLookup::instance() {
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
    const QString isbn = isbn::complete13(typed.trimmed());
    auto* window = new BookLookupDialog(isbn, owner);
    const quint64 ticket = runner_.start(isbn);
    pending_[ticket] = {window, SNo};
    connect(window, &BookLookupDialog::addRequested, this, [this, window, SNo] {
        guarded([&] {
            add(window->result(), SNo);
            window->showAdded();
        });
    });
    connect(window, &BookLookupDialog::listRequested, this,
            [this, owner] { guarded([&] { showList(owner); }); });
    window->show();
    return window;
}

ProvisionalListWindow* ProvisionalLookup::showList(QWidget* owner) {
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

void ProvisionalLookup::finished(quint64 ticket, const IsbnLookupResult& result) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    const Pending p = it->second;
    pending_.erase(it);
    guarded([&] {
        const bool found = result.outcome == IsbnLookupResult::Outcome::Found;
        bool added = false;
        if (!found || !p.window) {
            add(result, p.SNo);
            added = true;
        }
        if (p.window)
            p.window->showResult(result, added);
    });
}
