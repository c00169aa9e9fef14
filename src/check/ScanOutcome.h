#pragma once

#include "check/ShelfNote.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How far the check has come: the library's held books (neither discarded nor deleted) and
// how many different ones of them the list holds.
struct CheckProgress {
    bool available = false; // false without a library to count
    qint64 held = 0;
    qint64 confirmed = 0;
    // Confirmed in percent of held, 0 when nothing is held.
    double percent() const { return held > 0 ? 100.0 * double(confirmed) / double(held) : 0.0; }
};

// What one scan came to, as the check list tells its views: after the row is committed, or
// when it could not be recorded.
struct ScanOutcome {
    enum class Check {
        Known,      // the library has the book
        Unknown,    // the library does not: the "not registered" alert is called for
        NotChecked, // no library to check against
    };

    QString typed;                 // the code as it came in
    bool fromAlert = false;        // typed into the alert box of the scan before
    QString digits;                // the scan rule's result, as the alert shows it ("007")
    std::optional<qint64> Book_ID; // the number stored; none for a scan without a digit
    Check check = Check::NotChecked;
    // The code is a book's ISBN barcode, not the library's label; the alert says so, whatever
    // the check found.
    bool isbn = false;
    // The text of the alert box the scan calls for, shown once the scan returns; empty for
    // none. Codes typed into the box are the next scans.
    QString alert;

    // Of a known book, from the row the lookup found: title (syomei2), first author (cyosya1)
    // and call number (seikyu) as stored, null when the library lacks the column or the value.
    QString title;
    QString author;
    QString callNumber;
    bool held = false;   // a known book that is neither discarded nor deleted
    bool onLoan = false; // a known book on loan now (a loan record with its flag, or its own)

    bool recorded = false;
    // Recorded in the queue of a shared list, not yet on the server: it has no SNo yet and
    // enters the list (and the counts) once the server has it.
    bool queued = false;
    qint64 SNo = 0; // the row's sequence number, given by the database
    int count = 0;  // rows in the list after this scan

    // Which scan of its number this row is: 1 for the first, 2 for the second...; 0 for a scan
    // without a number. `firstSNo` is the sequence number of the first scan of the number.
    int scanNumber = 0;
    qint64 firstSNo = 0;
    bool repeat() const { return scanNumber > 1; }
    CheckProgress progress; // after this scan
    // What this scan shows of the order on the shelf being walked (ShelfWatch): books out of
    // call-number order, notes made sure or taken back; empty when all stand in order or the
    // check is off.
    std::vector<ShelfNote> shelfNotes;

    // An ISBN barcode the library does not know, recorded: its box may offer to look the book
    // up in the catalogues.
    bool offersLookup() const { return recorded && isbn && check == Check::Unknown; }

    // When not recorded: why, and the code that waits for the librarian's next Enter (the
    // scanned one).
    QString error;
    QString keep;
    // Not recorded for want of room on the disk: the file that could not grow. The scan may
    // go in once there is room.
    QString fullDisk;
};
