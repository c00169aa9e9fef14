#pragma once

#include "data/LookupState.h"

#include <QObject>
#include <QString>
#include <memory>

// What looking one ISBN up came to.
struct IsbnLookupResult {
    enum class Outcome {
        Found,    // a service answered with a book record
        NotFound, // every service answered, none with a record
        Failed, // a service could not be asked (no network, a timeout, a refusal) and none found it
    };
    Outcome outcome = Outcome::Failed;
    QString isbn;    // the ISBN-13 that was looked up
    TBookData book;  // the texts found; empty unless Found
    QString source;  // the service that found it ("国立国会図書館", "書店")
    QString message; // for the librarian, in Japanese; empty when Found
};

// Looks an ISBN up with the data module's catalogue services: the National Diet Library first
// and, when it finds nothing, the online bookstore. The services are made for this lookup alone
// (their own lookup state, their own HTTP client, no messages of their own, no book table to
// store into), so it may run on any thread. The settings (service addresses, the application id,
// the timeouts) are read from the settings database `settingsFile` (HM.db3) through a
// connection of its own. The answer files go where the data module's lookups put them, so only
// one lookup may run at a time.
IsbnLookupResult LookUpIsbn(const QString& isbn, const QString& settingsFile);

// Runs LookUpIsbn off the calling thread, one lookup after the other, and reports each result
// on the thread the runner belongs to. Destroying the runner ends the lookup under way at once
// (its request cut short, nothing more sent) and drops those not yet begun.
class IsbnLookupRunner : public QObject {
    Q_OBJECT
public:
    explicit IsbnLookupRunner(QString settingsFile, QObject* parent = nullptr);
    ~IsbnLookupRunner() override;

    // Queues a lookup and returns its ticket at once; finished() carries the same ticket.
    quint64 start(const QString& isbn);
    // Lookups queued or under way.
    int pending() const;

Q_SIGNALS:
    void finished(quint64 ticket, const IsbnLookupResult& result);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    QString settingsFile_;
    quint64 nextTicket_ = 1;
    int pending_ = 0;
};
