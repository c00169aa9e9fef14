#pragma once

#include "platform/UserInteraction.h"

#include <QString>

class AppSettings;
class Connection;

// Where this PC keeps the check list and reads the library: its own files (kind 0) or a
// MariaDB server that several PCs share (kind 2). The choice lives in the first row of the
// family's head table in HM.db3 (PM2 and the server fields); the setup dialog reads, checks,
// tests and stores it through here.
namespace ServerSetup {

using Settings = UserInteraction::ServerSettings;

constexpr int FilesKind = 0;
constexpr int ServerKind = 2;
constexpr int DefaultPort = 3306;

struct Place {
    int kind = FilesKind;
    Settings server;
};

// What the first row of head holds; kind 0 and empty fields without a row or a table.
Place read(Connection& hm);
// Writes the kind and, for the server kind, the five server fields into the first row of head.
// head is made in the family's layout when HM.db3 has none, and its first row when it is
// empty. The file is then made readable by its owner only: it holds the password.
void store(Connection& hm, const Place& place);
// The family's settings table, as its programs make it.
extern const QString CreateHead;

// The five fields as typed into the dialog.
struct Typed {
    QString host, port, user, password, database;
};
// Checks what was typed and fills `out`; empty when it can be used, otherwise what is wrong,
// for the user. An empty port means the usual one.
QString parse(const Typed& typed, Settings& out);

// How the connection test went: the first step that failed, and a text for the user.
struct Result {
    enum class Step {
        Ok,
        NameNotFound,    // the server's name is unknown
        Refused,         // nothing listens on that port
        NoAnswer,        // no answer from the address, or no database server there
        LoginRefused,    // wrong user ID or password, or not from this PC
        Tls,             // the encrypted connection failed
        Certificate,     // the server's certificate is not accepted yet, or changed
        DatabaseMissing, // the login works, the database does not exist (can be made)
        LibraryMissing,  // the database has no library (book table)
        RightsMissing,   // the login may not read the library or keep the list there
        Other,
    };
    Step step = Step::Other;
    QString message;
    // Step::Certificate: the SHA-256 fingerprint the server presents, the one accepted before
    // (empty on first use), and the server ("host:port").
    QString fingerprint, pinned, server;
};

// TLS as the program's settings ask for it.
struct Tls {
    bool verify = false;
    QString ca;
    QString fingerprint; // the certificate accepted before for the server, without a CA
};
// TLS for `server` as the settings keep it: the same rule the check window's connection uses.
// Throws DbError when server.tlsVerify holds a value it does not know.
Tls tlsFor(const AppSettings& settings, const Settings& server);

// Tries the server step by step: the name, the port, the login, the database, the library's
// book table, and the rights the check needs (reading the library, keeping the list: its
// tables are made when missing, as the check window would). Every step is bounded by
// `timeoutSec`; run it off the GUI thread.
Result probe(const Settings& server, const Tls& tls, int timeoutSec = 5);
// Points `c` at the server database with the timeouts and TLS of a test.
void configure(Connection& c, const Settings& server, const Tls& tls, int timeoutSec);
// Makes the database on the server (utf8mb4), as the main database would be made.
void createDatabase(const Settings& server, const Tls& tls, int timeoutSec = 5);

} // namespace ServerSetup
