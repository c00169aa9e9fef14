// URLEncodeText over arbitrary UTF-16 text: only the safe characters, "+" and "%XX" come out,
// and decoding gives back the text's UTF-8 bytes.
//
// Input: UTF-16LE code units.
#include "FuzzSupport.h"

#include "util/TextRoutines.h"

#include <QByteArray>

namespace {

bool safe(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"!$'()*-.@_").contains(QChar(c));
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1; // lower case is not what the family's servers get
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::utf16(data, size);
    const QString encoded = URLEncodeText(text);
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i].unicode();
        if (safe(c)) {
            decoded += char(c);
        } else if (c == u'+') {
            decoded += ' ';
        } else if (c == u'%' && i + 2 < encoded.size() && hexValue(encoded[i + 1].unicode()) >= 0 &&
                   hexValue(encoded[i + 2].unicode()) >= 0) {
            decoded += char(hexValue(encoded[i + 1].unicode()) * 16 + hexValue(encoded[i + 2].unicode()));
            i += 2;
        } else {
            fuzz::fail("URLEncodeText wrote a character a query cannot carry", encoded);
        }
    }
    if (decoded != text.toUtf8())
        fuzz::fail("URLEncodeText does not decode to the text's UTF-8", text);
    return 0;
}
