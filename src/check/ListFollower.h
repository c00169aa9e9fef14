#pragma once

#include "check/CheckStorage.h"
#include "check/LibraryRows.h"
#include "check/LibraryState.h"
#include "check/ServerThread.h"
#include "data/TableLayout.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Connection;
class QObject;

// Reads what following a shared list compares, on a thread and a server connection of its
// own, so that the window never waits for the server: the rows after a number, the list's
// generation and, when asked, the fingerprint. Opening the list is such a reading too: the
// tables made when missing, the whole list and the library. One reading at a time; its result comes back
// as a queued call on the receiver's thread. Destroying it returns at once, also while a
// reading waits for a server that does not answer.
class ListFollower {
public:
    struct Request {
        qint64 from = 0;         // the rows after this one
        qint64 lastSNo = 0;      // the last row the receiver had read
        quint64 epoch = 0;       // the receiver's reading of the whole list, to tell stale results
        bool generation = false; // the list keeps a generation
        bool fingerprint = false;
        qint64 checkedSNo = 0; // the fingerprint's lower bound
        bool nothingWaiting = false; // the receiver's queue was empty when it asked
        bool open = false; // the opening: the whole list (from 0) and the library as well
    };
    // What an opening reads besides the rows.
    struct Opening {
        TableLayout listLayout; // of chkTBL
        bool hasGeneration = false;
        LibraryState library; // why the library is not read, when it is not
        std::vector<LibraryRow> books;
    };
    struct Result {
        Request request;
        bool failed = false; // the server was lost or refused
        QString refusal;     // the server's reason, when it answered and refused
        std::shared_ptr<const Opening> opening; // for an opening that did not fail
        std::vector<CheckStorage::Row> rows;
        qint64 generation = 0;
        CheckStorage::Fingerprint fingerprint;
        qint64 fingerprintSNo = 0; // the last row the fingerprint's whole sum covers
    };
    using Configure = std::function<void(Connection&)>;
    using Done = std::function<void(const Result&)>;

    // `configure` points the follower's connection at the server (on its thread); `done`
    // hears each result on `receiver`'s thread, while the follower lives.
    ListFollower(Configure configure, QObject* receiver, Done done);

    // One reading on `c`, on the caller's thread; a failure is told in the result.
    static Result read(Connection& c, const Request& r);

    // Starts a reading; false while one is under way.
    bool request(const Request& r);
    // A reading is under way: its result has not come back yet.
    bool busy() const { return busy_; }
    // How long the reading under way has been waiting.
    qint64 waitedMs() const { return busy_ ? started_.elapsed() : 0; }

private:
    struct Mailbox;
    // Results already queued check it on the receiver's thread: a follower gone meanwhile
    // hears nothing.
    std::shared_ptr<ListFollower*> self_;
    std::shared_ptr<Mailbox> mailbox_;
    Done done_;
    bool busy_ = false;
    QElapsedTimer started_;
    ServerThread thread_; // last: started once everything above is ready
};
