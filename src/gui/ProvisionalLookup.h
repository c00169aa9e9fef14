#pragma once

#include "check/IsbnLookup.h"
#include "check/ProvisionalList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

class BookLookupDialog;
class ProvisionalListWindow;
class QWidget;

// The road from an unknown ISBN to the provisional list: a lookup window per ISBN, the lookups
// off the GUI thread, and the list with its window. The ISBN goes on the list before anything
// is sent, with empty texts; a book found fills them in when its answer comes (where the
// librarian has not typed one meanwhile), whether its window is still open or not. A lookup cut
// short (the program closed, a crash) leaves the ISBN on the list. When the list cannot be
// written (a full disk), the window says so and 「仮登録リストに入れる」 tries again.
class ProvisionalLookup : public QObject {
    Q_OBJECT
public:
    ProvisionalLookup(const QString& listFile, const QString& settingsFile,
                      QObject* parent = nullptr);
    ~ProvisionalLookup() override;

    // The program's one instance, for the data module's data folder and settings database;
    // made on first use and ended with the application.
    static ProvisionalLookup& instance();

    // Opens a lookup window for the ISBN barcode `typed` (scan sequence number `SNo`) beside
    // `owner` and starts the lookup. Keys typed into that window go on to `owner`'s focus widget.
    BookLookupDialog* lookUp(const QString& typed, qint64 SNo, QWidget* owner);
    // Shows the list window (one at a time) beside `owner`.
    ProvisionalListWindow* showList(QWidget* owner);

    ProvisionalList& list() { return list_; }
    IsbnLookupRunner& runner() { return runner_; }

    // Puts a lookup's result on the list; returns the book's id.
    qint64 add(const IsbnLookupResult& result, qint64 SNo);

Q_SIGNALS:
    void listChanged();

private:
    // One ISBN on its way to the list.
    struct Entry {
        QPointer<BookLookupDialog> window;
        QString isbn;
        qint64 SNo = 0;
        qint64 id = 0;         // on the list as this book; 0 while it could not be put there
        bool answered = false; // the lookup came back with `result`
        IsbnLookupResult result;
        bool filled = false; // a found book's texts are on the list
    };
    void finished(quint64 ticket, const IsbnLookupResult& result);
    // Puts on the list what the entry has and the list has not; throws DbError.
    void store(Entry& entry);
    // store(), and the window told how it went.
    void storeAndShow(Entry& entry);

    QString listFile_;
    ProvisionalList list_;
    IsbnLookupRunner runner_;
    std::map<quint64, std::shared_ptr<Entry>> pending_;
    QPointer<ProvisionalListWindow> listWindow_;
};
