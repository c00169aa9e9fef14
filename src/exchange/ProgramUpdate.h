#pragma once

#include <QString>

class AppSettings;
class ProcessStarter;

enum class UpdateOutcome { Declined, Started, Failed };

// The program update behind the main window's "バージョンアップ" button. After the user's Yes it
// downloads the updater "dload.exe" from the update server (setting update.baseUrl) into
// `programFolder` (with its closing "/"), checks its Ed25519 signature "dload.exe.sig" against
// the key in setting update.publicKey, and starts it detached with the URL of the new program
// file. Started means the caller closes its main window; every failure has been shown to the
// user already; Declined did nothing.
UpdateOutcome RunProgramUpdate(const QString& programFolder, AppSettings& settings,
                               ProcessStarter& starter);
