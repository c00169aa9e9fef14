#include "check/ShelfCatalogue.h"

void ShelfCatalogue::add(qint64 id, const QString& callNumber) {
    const QString trimmed = callNumber.trimmed();
    if (!trimmed.isEmpty())
        books_.push_back({id, trimmed});
}
