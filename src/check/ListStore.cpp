/*
 * Chooses from the data module's settings where the check list is kept and builds the store for
 * it: a ServerListStore when the database kind is MySQL, otherwise a LocalListStore. placeOf()
 * puts the same choice into a string, so that a caller can compare places without making a store.
 */
#include "check/ListStore.h"

#include "check/CheckList.h"
#include "check/LocalListStore.h"
#include "check/ServerListStore.h"
#include "check/ServerSetup.h"
#include "data/AppSettings.h"
#include "data/TDM.h"
#include "data/Table.h"
#include "platform/OwnerOnly.h"

// AUTOINCREMENT keeps SQLite from giving the number of a deleted last row to a new scan.
const QString CheckListTable::Create = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");

void CheckListTable::declareFields(Table& table) {
    table.addField(
        {QStringLiteral("SNo"), FieldType::AutoInc, 0, QString(), true, false, true, 0, true});
    table.addField({QStringLiteral("Book_ID"), FieldType::Integer});
}

// Host DB-PC, port 3306 and database lib give "server:db-pc:3306/lib". Host names ignore case, so
// only the host is lowered; a changed login alone leaves the place the same.
QString ListStore::placeOf(TDM& dm) {
    if (dm.databaseKind() != TDM::ServerKindMySQL)
        return QStringLiteral("file:") + dm.FDConnectionCK.database();
    const ServerSetup::Settings s = ServerSetup::read(dm.FDConnectionHM).server;
    return QStringLiteral("server:%1:%2/%3")
        .arg(s.hostName.toLower())
        .arg(s.port)
        .arg(s.databaseName);
}

std::unique_ptr<ListStore> ListStore::make(TDM& dm) {
    if (dm.databaseKind() != TDM::ServerKindMySQL)
        return std::make_unique<LocalListStore>(
            dm.FDConnectionCK.databaseFile(),
            dm.dataFolder() + QStringLiteral("Varov\\VelNdata.db3"), dm.FDConnectionCK.options(),
            ListBackup::folderIn(dm.dataFolder()));
    const ServerSetup::Settings server = ServerSetup::read(dm.FDConnectionHM).server;
    if (!server.password.isEmpty())
        disableCoreDumps(); // the process holds the password from now on
    ServerListStore::Settings settings;
    // These callbacks hold dm by reference, so it must outlive the store. Settings are read anew
    // at each call, not taken from the copy above.
    settings.read = [&dm] { return ServerSetup::read(dm.FDConnectionHM).server; };
    settings.store = [&dm](const ServerSetup::Settings& s) {
        ServerSetup::store(dm.FDConnectionHM, {ServerSetup::ServerKind, s});
    };
    settings.loginOf = [&dm](const ServerSetup::Settings& s) {
        return ServerLogin::fromSettings(s, dm.settings());
    };
    // The key is made of host and port, so each server keeps a fingerprint of its own.
    settings.trust = [&dm](const ServerLogin& login, const QString& fingerprint) {
        dm.settings().setValue(AppSettings::serverFingerprintKey(login.host, login.port),
                               fingerprint);
    };
    return std::make_unique<ServerListStore>(ServerLogin::fromSettings(server, dm.settings()),
                                             dm.dataFolder() + CheckList::QueueFileName, nullptr,
                                             ServerListStore::Timing{}, std::move(settings),
                                             ListBackup::folderIn(dm.dataFolder()));
}
