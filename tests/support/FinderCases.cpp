/*
 * Holds seed rows and the finder calls whose expected results depend on them, so a change to one
 * must be checked against the other. Each case pairs a member function of TDM with an argument and
 * whether a match is expected.
 */
#include "FinderCases.h"

// Book 2 has two loan rows, flagged '0' and NULL; neither may count as a current loan.
const char* const FinderRows =
    "INSERT INTO BOOK(BOOK_ID, syomei2) VALUES (1, 'サンプル図書 1'), (2, 'サンプル図書 2'),"
    " (3, 'サンプル図書 3');"
    "INSERT INTO name(NAME_ID, seito_No) VALUES ('654321', '00999'), ('123456', '00123');"
    "INSERT INTO NDC(NDC_ID, NDC) VALUES (913.6, '日本文学'), (0, '総記');"
    "INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '書庫');"
    "INSERT INTO kashibo(BOOK_ID, kashiFlg) VALUES (1, '1'), (2, '0'), (2, NULL);"
    "INSERT INTO yoyaku(Book_ID, yoyaku_No, ISBN_ID, yoyakuDTime) VALUES"
    " (3, 2, '978400310101', '2024-05-02 10:00:00'), (3, 1, '', '2024-05-03 10:00:00'),"
    " (1, 1, '978400310101', '2024-05-01 10:00:00');";

// Built on the first call and shared by reference afterwards. The argument "12345" is the start of
// NAME_ID '123456', so a finder that matched prefixes would fail that case.
const std::vector<FinderCase>& finderCases() {
    static const std::vector<FinderCase> cases = {
        {"book", &TDM::BookFind, "2", true},
        {"book with leading zeros", &TDM::BookFind, "003", true},
        {"unknown book", &TDM::BookFind, "99", false},
        {"patron by operational number", &TDM::nameFind, "00123", true},
        {"patron by fixed number", &TDM::nameFind, "654321", true},
        {"fixed number given as operational", &TDM::nameFind, "12345", false},
        {"unknown operational number", &TDM::nameFind, "00124", false},
        {"seven characters", &TDM::nameFind, "1234567", false},
        {"quote in a patron number", &TDM::nameFind, "' OR'", false},
        {"class", &TDM::ndcFind, "913.6", true},
        {"class zero", &TDM::ndcFind, "0", true},
        {"unknown class", &TDM::ndcFind, "913", false},
        {"storage place", &TDM::hknFind, "1", true},
        {"unknown storage place", &TDM::hknFind, "2", false},
        {"current loan", &TDM::kashiFind, "1", true},
        {"loans with other flags only", &TDM::kashiFind, "2", false},
        {"no loan", &TDM::kashiFind, "3", false},
        {"reserved book", &TDM::yoyakuBook, "3", true},
        {"book without reservation", &TDM::yoyakuBook, "2", false},
    };
    return cases;
}
