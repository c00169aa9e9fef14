#pragma once

#include <QString>
#include <optional>

// What one scan came to, as the check list tells its listeners: after the row is committed,
// or when it could not be recorded.
struct ScanOutcome {
    enum class Check {
        Known,      // the library has the book
        Unknown,    // the library does not; the "not registered" alert was shown
        NotChecked, // no library to check against
    };

    QString typed;                 // the code as it came in
    bool fromAlert = false;        // typed into the alert box of the scan before
    QString digits;                // the scan rule's result, as the alert shows it ("007")
    std::optional<qint64> Book_ID; // the number stored; none for a scan without a digit
    Check check = Check::NotChecked;

    bool recorded = false;
    qint64 SNo = 0; // the row's sequence number, given by the database
    int count = 0;  // rows in the list after this scan

    // When not recorded: why, and the code that waits for the librarian's next Enter.
    QString error;
    QString keep;
};
