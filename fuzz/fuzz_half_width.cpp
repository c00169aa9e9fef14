// ToHalfWidth over arbitrary UTF-16 text, lone surrogates included: no full-width Latin letter,
// digit, sign or space is left, and ASCII, hiragana and kanji come back unchanged.
//
// Input: UTF-16LE code units.
#include "FuzzSupport.h"

#include "util/TextRoutines.h"

namespace {

bool fullWidthAscii(QChar c) {
    return (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E) || c.unicode() == 0x3000;
}

// Characters the conversion leaves alone by its contract: ASCII, hiragana, kanji and the
// half-width katakana it produces.
bool untouched(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x80 || (u >= 0x3041 && u <= 0x3096) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xFF61 && u <= 0xFF9F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::utf16(data, size);
    const QString half = ToHalfWidth(text);
    for (const QChar c : half)
        if (fullWidthAscii(c))
            fuzz::fail("a full-width Latin character was left", text);
    bool plain = true;
    for (const QChar c : text)
        plain = plain && untouched(c);
    if (plain && half != text)
        fuzz::fail("ASCII, hiragana, kanji or half-width katakana were changed",
                   text + u" -> " + half);
    return 0;
}
