/*
 * Clears the shared lookup texts by looping over their addresses; a field added to TBookData stays
 * filled unless listed there.
 */
#include "data/LookupState.h"

void LookupState::ClearBookData() {
    TBookData& b = BookData;
    for (QString* f : {&b.syomei1, &b.syomei2, &b.syomei3, &b.cyosya1, &b.cyosya2, &b.cyosya3,
                       &b.cyosya4, &b.key1, &b.key2, &b.syuppansya, &b.syuppannen, &b.ookisa,
                       &b.pageSuu, &b.kakaku, &b.NDC, &b.kenmei1, &b.URL})
        f->clear();
}
