#include "data/TDM.h"

#include "data/DbError.h"
#include "platform/UserInteraction.h"
#include "util/PathDirs.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

const QString DefaultFolder = QStringLiteral("C:\\Varov\\");
const QString DatabaseFileName = QStringLiteral("VelNData.db3");

struct ClosesOnExit {
    Table& table;
    ~ClosesOnExit() { table.close(); }
};

// Writes `folder` into PathName1 of the first settings row (a new row on an empty table).
void storeFolder(Table& head, const QString& folder) {
    head.open();
    head.first();
    head.edit();
    head.fieldByName(QStringLiteral("PathName1")).setValue(folder);
    head.post();
}

// The database file name is appended to the folder as it stands, so a folder typed without its
// closing separator ("C:\Varov") would name a new empty file beside it ("VarovVelNData.db3").
// A folder written the Linux way gets "/", every other one a backslash.
QString withClosingSeparator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'\\') || folder.endsWith(u'/'))
        return folder;
    const bool linuxStyle = folder.startsWith(u'/') && !folder.contains(u'\\');
    return folder + (linuxStyle ? u'/' : u'\\');
}

} // namespace

bool TDM::SetDatabase() {
    // Each failed attempt shows the data-path dialog and starts over, until the database
    // opens or the dialog is cancelled.
    for (;;) {
        if (cancelFlag) {
            // Ends the main loop once control is back there; the abort unwinds to it silently.
            // From another thread (a window waiting for it, painted) by a call to the main one.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); });
            throw SilentAbort();
        }

        QString folder;
        UserInteraction::ServerSettings server;
        int kind = 0;
        {
            ClosesOnExit closer{Head};
            Head.open();
            Head.first();
            server = readServerSettings(); // a missing column fails here, before any attempt
            kind = int(Head.fieldByName(QStringLiteral("PM2")).asInteger());
            const QString stored = Head.fieldByName(QStringLiteral("PathName1")).asString();
            folder = stored.isEmpty() ? DefaultFolder : withClosingSeparator(stored);
            if (folder != stored)
                storeFolder(Head, folder);
        }
        mainDbFolder = folder;

        // Kind 2: the server. Any other kind: the SQLite file in the folder.
        if (kind == ServerKindMySQL) {
            if (openServerDatabase(server))
                return true;
            continue;
        }

        try {
            FDConnectionMain.close();
            FDConnectionMain.setProvider(QStringLiteral("SQLite"));
            FDConnectionMain.setDatabase(folder + DatabaseFileName);
            FDConnectionMain.setOption(QStringLiteral("SQLite.ForceCreateDatabase"),
                                       QStringLiteral("True"));
            FDConnectionMain.setOption(QStringLiteral("SQLite.LockingMode"),
                                       QStringLiteral("lmNormal"));
            FDConnectionMain.setOption(QStringLiteral("direct"), QStringLiteral("True"));
            FDConnectionMain.setOption(QStringLiteral("SQLite.UseUnicode"), QStringLiteral("True"));
            if (folder == QStringLiteral("C:\\VArov\\"))
                CreatePathDirectories(folder);
            FDConnectionMain.open();
            return true;
        } catch (const std::exception&) {
            // Not shown: the dialog below is the answer to any failure.
        }

        QString typed = folder;
        switch (ui().editDataPath(typed)) {
        case UserInteraction::PathDialogResult::Stored: {
            typed = withClosingSeparator(typed);
            mainDbFolder = typed;
            CreatePathDirectories(typed);
            ClosesOnExit closer{Head};
            storeFolder(Head, typed);
            break;
        }
        case UserInteraction::PathDialogResult::Cancelled:
            cancelFlag = true;
            break;
        case UserInteraction::PathDialogResult::Closed:
            break;
        }
    }
}
