/*
 * Cuts a string at its slashes into four fields of the caller's record.
 */
#include "lookup/AuthorSplit.h"

#include "data/LookupState.h"

void SplitAuthors(const QString& statement, TBookData& book) {
    QString* const fields[] = {&book.cyosya1, &book.cyosya2, &book.cyosya3, &book.cyosya4};
    QStringView rest = statement;
    for (int i = 0; i < 3; ++i) {
        const qsizetype slash = rest.indexOf(u'/');
        // The last name has no slash after it: "A/B" sets cyosya1 and cyosya2, then stops.
        if (slash < 0) {
            *fields[i] = rest.toString();
            return;
        }
        *fields[i] = rest.left(slash).toString();
        rest = rest.mid(slash + 1);
    }
    *fields[3] = rest.toString();
}
