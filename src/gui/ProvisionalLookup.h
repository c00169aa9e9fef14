#pragma once

#include "check/IsbnLookup.h"
#include "check/ProvisionalList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>

class BookLookupDialog;
class ProvisionalListWindow;
class QWidget;

// The road from an unknown ISBN to the provisional list: a lookup window per ISBN, the lookups
// off the GUI thread, and the list with its window. A result that is no book record (nothing
// found, no network, a refusal) puts the ISBN on the list at once with empty texts, and so does
// any result whose window was closed before it came: nothing the librarian asked for is lost.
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
    void finished(quint64 ticket, const IsbnLookupResult& result);

    struct Pending {
        QPointer<BookLookupDialog> window;
        qint64 SNo = 0;
    };
    QString listFile_;
    ProvisionalList list_;
    IsbnLookupRunner runner_;
    std::map<quint64, Pending> pending_;
    QPointer<ProvisionalListWindow> listWindow_;
};
