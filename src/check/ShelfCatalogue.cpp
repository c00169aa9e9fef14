/*
 * Copies the ids and trimmed call numbers of a library index into a list handed out as const.
 */
#include "check/ShelfCatalogue.h"

#include "check/LibraryIndex.h"

std::shared_ptr<const ShelfCatalogue> ShelfCatalogue::of(const LibraryIndex& library) {
    auto out = std::make_shared<ShelfCatalogue>();
    out->books_.reserve(size_t(library.size()));
    library.forEach([&](qint64 id, bool) {
        if (const auto book = library.find(id))
            out->add(id, book->callNumber.toString());
    });
    return out;
}

void ShelfCatalogue::add(qint64 id, const QString& callNumber) {
    const QString trimmed = callNumber.trimmed();
    // A call number of spaces alone is dropped, so books_ may hold fewer than reserved.
    if (!trimmed.isEmpty())
        books_.push_back({id, trimmed});
}
