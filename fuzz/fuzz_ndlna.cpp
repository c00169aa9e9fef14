// NDLNA over arbitrary text: the search answer of the national library as it arrives, cut into
// the book record's texts.
//
// Input: UTF-8 text of an answer.
#include "FuzzSupport.h"

#include "data/TDM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TDM& dm = fuzz::dataModule();
    QString answer = fuzz::utf8(data, size);
    const QString before = answer;
    dm.BookData = TBookData{};
    dm.BookData.ISBN = QStringLiteral("9784000000000");
    dm.BookData.volume = QStringLiteral("1");
    dm.NDLNA(answer);
    // The answer is read, never cut: NDLN looks in it for the record key afterwards.
    if (answer != before)
        fuzz::fail("NDLNA changed the answer");
    if (dm.BookData.ISBN != u"9784000000000" || dm.BookData.volume != u"1")
        fuzz::fail("NDLNA changed ISBN or volume");
    return 0;
}
