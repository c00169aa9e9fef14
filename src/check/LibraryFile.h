#pragma once

#include "platform/UserInteraction.h"

#include <QDateTime>
#include <QString>

class AppSettings;

// The library database of this PC's own files: Varov/VelNdata.db3 in the data folder, which
// the check window, the results and the history read. A librarian who has the library's file
// elsewhere (a USB stick, a folder of the library program) has it copied there: the check reads
// that copy, not the original, so the library program may go on writing its own file. The copy
// keeps the original's date, and the settings say where it came from and when.
class LibraryFile {
public:
    // Where the library database is, as spelled on disk (any case), or where it goes.
    static QString path(const QString& dataFolder);
    // The open dialog to pick the library's file with.
    static UserInteraction::FileDialog dialog();

    // Copies `chosen` in place of the library database after checking that it is one (a
    // SQLite file with a book table and its book number column). Written beside it first and
    // then put in its place, so a failure leaves the old file whole. Throws DbError saying in
    // Japanese what is wrong and with which file. Touches no connection of the data module,
    // so it may run on a thread of its own.
    static void install(const QString& chosen, const QString& dataFolder);
    // Keeps in the settings where the copy came from, and when.
    static void remember(const QString& chosen, AppSettings& settings);

    // 「2026/12/01 15:30 の図書データ（/media/usb/VelNData.db3 から 2026/12/19 に写したもの）」,
    // or that there is none.
    static QString describe(const QString& dataFolder, AppSettings& settings);
};
