/*
 * Prepares a library on the test server, points a settings file at it, and drives a CheckList
 * through opening, following and retrying without a window. A test makes the database first, since
 * the settings row needs its name. The list's readings finish through the event loop, so the
 * helpers that wait all rest on processUntil, which runs that loop until a condition holds or time
 * is up.
 */
#include "SharedListSetup.h"

#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "check/CheckList.h"
#include "check/LocalListStore.h"
#include "check/ServerListStore.h"
#include "data/Connection.h"
#include "data/TDM.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

QString makeServerLibrary(MariaDbServer& server, int books) {
    const QString database = server.newDatabaseName();
    // Done as root, before the connection of the ordinary user names this database.
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection c(QStringLiteral("library"));
    server.configure(c, database);
    c.execute(schemaScript(QStringLiteral("library-schema-mariadb.sql")));
    // All books go in with one INSERT: two books give (1,'サンプル図書 1'),(2,'サンプル図書 2').
    QStringList rows;
    for (int n = 1; n <= books; ++n)
        rows << QStringLiteral("(%1,'サンプル図書 %1')").arg(n);
    // With no books there would be nothing after VALUES, which is not valid SQL.
    if (!rows.isEmpty())
        c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES ") + rows.join(u','));
    return database;
}

void pointSettingsAtServer(const QString& hmFile, const MariaDbServer& server,
                           const QString& database) {
    createSettingsDatabase(hmFile);
    Connection hm(QStringLiteral("hm"));
    hm.setDatabase(hmFile);
    // Leaves the new row as the only one, also when the file is pointed at another database later.
    hm.execute(QStringLiteral("DELETE FROM head"));
    hm.execute(
        QStringLiteral("INSERT INTO head(PM2, HostName, UserName, UserPW, portNo, DataBaseName,"
                       " PathName1) VALUES (:k, :h, :u, :p, :n, :d, 'C:\\Varov\\')"),
        {{QStringLiteral("k"), TDM::ServerKindMySQL},
         {QStringLiteral("h"), server.host()},
         {QStringLiteral("u"), MariaDbServer::user()},
         {QStringLiteral("p"), MariaDbServer::password()},
         {QStringLiteral("n"), server.port()},
         {QStringLiteral("d"), database}});
    // TLS to the test server, its certificate checked against itself as the authority.
    hm.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)"));
    // Stores the path of the certificate, not its content, and replaces the path of an earlier
    // call.
    hm.execute(QStringLiteral("INSERT OR REPLACE INTO AppSettings(Name, Value) VALUES "
                              "('server.tlsCa', :ca)"),
               {{QStringLiteral("ca"), server.certificate()}});
}

bool processUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that holds already succeeds without
    // running any events. The limit is looked at between passes only; a slow handler can overrun
    // it.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    return true;
}

ServerListStore* serverOf(const CheckList& list) {
    return qobject_cast<ServerListStore*>(list.store());
}

// The cast is not checked: call this only for a list file, and use serverOf() to tell the two
// kinds apart.
Connection& listConnectionOf(const CheckList& list) {
    return static_cast<LocalListStore*>(list.store())->connection();
}

bool retryAndWait(CheckList& list) {
    list.retryLibrary();
    // The outcome of the wait is not used; lookupReady() tells whether the library was read.
    processUntil([&] { return !list.store()->libraryComing() && !list.working(); });
    return list.lookupReady();
}

void followOnce(CheckList& list) {
    ServerListStore* server = serverOf(list);
    if (!server)
        return;
    // Lets a reading under way finish first, so that the one waited for below belongs to this
    // follow.
    processUntil([&] { return !server->reading(); });
    server->followNow();
    processUntil([&] { return !server->reading(); });
}

bool followUntil(CheckList& list, const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A short rest between follows, so the server is not asked without pause.
        QThread::msleep(50);
        followOnce(list);
    }
    return true;
}

bool openAndWait(CheckList& list) {
    list.open();
    // True means the opening reading ended in time, not that the library was found.
    return processUntil([&] { return !list.libraryPending() && !list.working(); });
}
