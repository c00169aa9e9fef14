#pragma once

#include <QString>

class Table;
struct LookupState;

// Stores what a lookup found (the shared BookData) into the current record of the book table or
// of the secondary book table: fills the empty fields, converts readings, dates, sizes, extents
// and prices to half-width, keeps the price's digits, stores the ISBN-13 without its check
// digit, and derives the class code, the NDC division and the call number.
class BookDataStore {
public:
    BookDataStore(Table& BOOK, Table& Book2, LookupState& state)
        : BOOK_(BOOK), Book2_(Book2), state_(state) {}

    // TBL is exactly "Book" or "Book2"; any other name does nothing. Errors of the data layer
    // reach the caller, the record then still in editing.
    void SetBookData(const QString& TBL);

private:
    Table& BOOK_;
    Table& Book2_;
    LookupState& state_;
};
