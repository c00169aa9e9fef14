#pragma once

#include "lookup/LookupContext.h"

#include <QString>

// The online bookstore's book search: a book by ISBN, with a link to its page and a description.
// The API host is the setting AppSettings::RakutenBaseUrl, the application id the setting
// AppSettings::RakutenApplicationId; the answer goes to "$$RAKU" through the program's shared
// download client.
class BookstoreService {
public:
    explicit BookstoreService(const LookupContext& context);

    void rakuten(const QString& aISBN, const QString& TBL);

private:
    LookupContext cx_;
};
