// CalcISBN13 over arbitrary text: the result is the text unchanged or 13 digits whose last is
// the check digit of the first 12, and a result of 13 digits is its own ISBN-13.
//
// Input: UTF-8 text.
#include "FuzzSupport.h"

#include "data/TDM.h"

namespace {

bool isIsbn13(const QString& s) {
    if (s.size() != 13)
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < 13; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return false;
        sum += (i % 2 == 0 ? 1 : 3) * (s[i].unicode() - u'0');
    }
    return sum % 10 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TDM& dm = fuzz::dataModule();
    const QString text = fuzz::utf8(data, size);
    const QString result = dm.CalcISBN13(text);
    if (result == text)
        return 0;
    if (!isIsbn13(result))
        fuzz::fail("CalcISBN13 gave neither the text nor an ISBN-13", text + u" -> " + result);
    if (dm.CalcISBN13(result) != result)
        fuzz::fail("CalcISBN13 of an ISBN-13 changed it", result);
    return 0;
}
