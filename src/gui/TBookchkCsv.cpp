// The check window's CSV exchange of the check list.

#include "gui/TBookchk.h"

#include "data/TDM.h"
#include "exchange/Csv.h"
#include "platform/UserInteraction.h"

namespace {

UserInteraction::FileDialog csvDialog() {
    return {QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
            QStringLiteral("ChkTBL.CSV")};
}

// Reopening must not hide the error that brought us here.
void reopenQuietly(Table& table) {
    try {
        table.open();
    } catch (...) {
    }
}

} // namespace

void TBookchk::Button3Click() {
    FDTable1.close();
    try {
        const QString name = ui().chooseSaveFile(csvDialog());
        if (!name.isEmpty())
            TableToCSV(csvTB, name);
    } catch (...) {
        reopenQuietly(FDTable1);
        throw;
    }
    FDTable1.open();
}

void TBookchk::Button4Click() {
    const QString name = ui().chooseOpenFile(csvDialog());
    if (!name.isEmpty()) {
        FDTable1.close();
        FDTable1.disableControls();
        Connection& ck = DM->FDConnectionCK;
        try {
            ck.startTransaction();
            CSVToTable(name, csvTB, 1);
            ck.commit();
        } catch (...) {
            // The list stays exactly as it was before the import.
            ck.rollback();
            csvTB.close();
            csvTB.setCachedUpdates(false);
            FDTable1.enableControls();
            reopenQuietly(FDTable1);
            throw;
        }
        FDTable1.enableControls();
    }
    FDTable1.open();
}
