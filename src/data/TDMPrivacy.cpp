/*
 * Restricts access to the settings file and turns off core dumps once the head table holds a
 * server password; without one, both stay as they are.
 */
#include "data/TDM.h"

#include "data/DbError.h"
#include "platform/OwnerOnly.h"
#include "platform/UserInteraction.h"

#include <system_error>

void TDM::protectSettingsFile() {
    bool holdsPassword = false;
    try {
        // COALESCE turns a NULL password into '', so NULL and empty both count as none; one row
        // with text is enough.
        Statement st = FDConnectionHM.prepare(QByteArrayLiteral(
            "SELECT 1 FROM \"head\" WHERE COALESCE(\"UserPW\", '') <> '' LIMIT 1"));
        holdsPassword = st.step();
    } catch (const DbError&) {
        return; // no settings table yet: nothing to protect
    }
    if (!holdsPassword)
        return;
    // Comes before the file is tightened, so it holds even if that fails and ends in the warning
    // below.
    disableCoreDumps();
    const QString file = FDConnectionHM.databaseFile();
    try {
        // Once tightened it stays so: the user is told only this once.
        if (tightenToOwner(file))
            ui().inform(
                QStringLiteral("設定ファイル「%1」にはサーバーのパスワードが入っているため、"
                               "ほかのユーザーが読めないようにしました (読み書きできるのは"
                               "所有者だけです)。")
                    .arg(file),
                UserInteraction::Icon::Information);
    } catch (const std::system_error& e) {
        ui().inform(QStringLiteral("設定ファイル「%1」にはサーバーのパスワードが入っていますが、"
                                   "ほかのユーザーが読めないようにできませんでした (%2)。")
                        .arg(file, QString::fromLocal8Bit(e.code().message())),
                    UserInteraction::Icon::Warning);
    }
}
