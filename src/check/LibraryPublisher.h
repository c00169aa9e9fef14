#pragma once

#include "data/DbError.h"

#include <QString>
#include <QStringList>
#include <functional>

class Connection;

// A run that did not publish. The message says, in Japanese, why, what became of the server's
// copy and what to do; a technical detail may follow on a line of its own.
class PublishFailed : public DbError {
public:
    using DbError::DbError;
};

// Copies the library from its file on this PC to the server database of a shared list: the
// book table and the tables the stock-take results read (storage places, loans), where the
// file has them. The server's previous copy stays whole and in use until the new one is
// complete: each table is loaded beside it and all are swapped in by one RENAME TABLE. It can
// be run again to refresh; a cancelled or failed run leaves the server's copy as it was.
//
// One run at a time on a server database: a run holds a lock of the server's (GET_LOCK) for as
// long as it works, and a second one is refused with the address of the PC that holds it. A
// table the server does not have yet is made under the name the file stores it under.
class LibraryPublisher {
public:
    struct Progress {
        QString table;    // being copied
        qint64 done = 0;  // rows copied of all tables
        qint64 total = 0; // rows of all tables
    };
    // Told after every batch; false cancels.
    using Listener = std::function<bool(const Progress&)>;

    struct Result {
        bool cancelled = false;
        QStringList tables; // as they are named on the server
        qint64 rows = 0;
    };

    // `library` is the library file's connection (read only), `server` the server database.
    // Throws PublishFailed (or UntrustedCertificate, before anything is sent).
    static Result publish(Connection& library, Connection& server, const Listener& listener = {});

    // The tables copied, in order; the first one must be there.
    static const QStringList& Tables();

private:
    static Result publishLocked(Connection& library, Connection& server, const Listener& listener);
};
