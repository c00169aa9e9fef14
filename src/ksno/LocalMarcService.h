#pragma once

#include "lookup/LookupContext.h"

#include <QString>

class Table;
class TSearchMARC;

// A book looked up in the MARC database of the librarian tool on this PC, through its search
// server (the proxy TSearchMARC), and stored into the book table with its call number, class
// code and storage location.
class LocalMarcService {
public:
    LocalMarcService(const LookupContext& context, Table& BOOK);

    void MARC(const QString& aISBN);

private:
    void fillBook(TSearchMARC& SM, const QString& isbn13);

    LookupContext cx_;
    Table& BOOK_;
};
