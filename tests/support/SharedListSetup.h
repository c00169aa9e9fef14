#pragma once

#include <QString>
#include <functional>

class CheckList;
class Connection;
class ServerListStore;

class MariaDbServer;

// A shared check list on the test server, as a school sets one up.

// A new database on `server` with the library's tables and books 1..books ("サンプル図書 N").
QString makeServerLibrary(MariaDbServer& server, int books);
// Makes the settings database `hmFile` (when missing) and stores the main database on
// `server`'s `database` in its settings row (database kind 2), with the server's certificate as
// the authority TLS verifies against.
void pointSettingsAtServer(const QString& hmFile, const MariaDbServer& server,
                           const QString& database);

// One follow of a shared list, its reading taken in as the window's event loop takes it in.
void followOnce(CheckList& list);
// Follows until `done` holds (true) or 30 seconds passed (false).
bool followUntil(CheckList& list, const std::function<bool()>& done);
// Opens the list and takes in its opening reading (the rows and the library), as the window's
// event loop would; false when that took more than 30 seconds.
bool openAndWait(CheckList& list);
// The store of a shared list; null for a list file.
ServerListStore* serverOf(const CheckList& list);
// The connection of a list file's store.
Connection& listConnectionOf(const CheckList& list);
// Asks for the library again and takes in the reading; true when it is read now.
bool retryAndWait(CheckList& list);
// Runs the event loop until `done` holds (true) or `ms` passed (false).
bool processUntil(const std::function<bool()>& done, int ms = 30000);
