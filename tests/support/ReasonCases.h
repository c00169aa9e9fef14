#pragma once

#include <QString>
#include <vector>

class Connection;
class StockResults;

// Why books were not found, as a table of stock-takes of two shelves: 210-カ-1..3 (books 201 to
// 203) and 913-ア-1..9 (books 101 to 109), all in place 1, walked by PCs a and b (or rows of no
// known PC) from 2026-12-10 10:00 local time, a scan a minute unless a case says otherwise. Run
// on a list file and on the shared list alike.
struct ReasonCase {
    struct Scan {
        int book;
        char walker; // 'a', 'b'; 0: a row of no known PC and no time
        int minute;  // after 10:00
    };
    struct Loan {
        int book;
        bool current;       // kashiFlg
        const char* lentAt;     // kashidashibi, as the library program writes it; "": NULL
        const char* returnedAt; // henkyakubi
    };
    const char* name;
    std::vector<Scan> scans;
    std::vector<Loan> loans;
    const char* reasons;        // the unconfirmed books in shelf order: "103 不明 104 貸出中"
    const char* rescan;         // "913-ア-2 から 913-ア-4 まで 103"; ranges split by " / "
    const char* loanedButFound; // numbers of 貸出中なのに棚にあった
};

const std::vector<ReasonCase>& reasonCases();

// The library file of the two shelves with the case's loans.
void createReasonLibrary(const QString& file, const ReasonCase& c);
// The case's scans on `list` (chkTBL and chkScan made already, empty), SNo from 1.
void writeReasonScans(Connection& list, const ReasonCase& c);

// What the results say, in the forms of ReasonCase.
QString reasonsOf(const StockResults& r);
QString rescanOf(const StockResults& r);
QString loanedButFoundOf(const StockResults& r);
