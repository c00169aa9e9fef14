/*
 * Converts and cuts Qt strings: URL encoding, XML entity decoding, half-width conversion, width
 * limits, and cutting values out of markup or JSON by searching for literal markers, without
 * parsing either. TagCursor does the searching on a view and only moves a position. The free
 * functions that cut from W run a temporary cursor over it, take the result as a string of its
 * own, and shorten W last, because the cursor's view points into W. Half-width conversion goes
 * through one shared ICU transform, and a missing transform leaves the text unconverted.
 */
#include "util/TextRoutines.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

QString URLEncodeText(const QString& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    // Worst case: each UTF-8 byte becomes three characters, so the appends below never reallocate.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // char may be signed; without the cast a byte such as 0xE3 would be negative and b >> 4
        // would index outside the hex table.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '!' || b == '$' || b == '\'' || b == '(' || b == ')' || b == '*' || b == '-' ||
            b == '.' || b == '@' || b == '_') {
            out += QLatin1Char(ch);
        } else if (b == ' ') {
            out += u'+';
        } else {
            out += u'%';
            // High half first: あ is E3 81 82 in UTF-8 and comes out as %E3%81%82.
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString CommaToSpace(const QString& text) {
    QString out = text;
    out.replace(u',', u' ');
    return out;
}

namespace {
// ICU's transform is costly to build; one instance serves the whole (single-threaded) program.
const icu::Transliterator* fullwidthToHalfwidth() {
    // Built on the first call. A failed build is kept as null too, so it is not tried again and
    // every later call gets null.
    static const std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Fullwidth-Halfwidth"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        return t;
    }();
    return instance.get();
}

bool isSquared(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_SQUARE;
}

// Replaces every squared character (㎝, ㌔, ㍻ ...) by its compatibility decomposition. Only
// that class: a full NFKC would also widen half-width katakana, the opposite of what follows.
void unfoldSquared(icu::UnicodeString& s) {
    // Indexes count UTF-16 units, while moveIndex32 steps by whole code points, so a surrogate
    // pair is never examined by halves.
    int32_t i = 0;
    while (i < s.length() && !isSquared(s.char32At(i)))
        i = s.moveIndex32(i, 1);
    if (i == s.length())
        return; // the common case: nothing to unfold, nothing copied
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return;
    // Starts with the part already searched; the loop below goes on from the first squared
    // character.
    icu::UnicodeString out(s, 0, i);
    for (; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (isSquared(c)) {
            UErrorCode st = U_ZERO_ERROR;
            out += nfkc->normalize(icu::UnicodeString(c), st);
        } else {
            out += c;
        }
    }
    s = out;
}
} // namespace

QString OneLineText(const QString& text, qsizetype maxLength) {
    QString line = text.simplified();
    if (line.size() <= maxLength)
        return line;
    return CutToWidth(line, maxLength - 1) + u'…'; // room for the ellipsis
}

QString XmlUnescaped(const QString& text) {
    qsizetype at = text.indexOf(u'&');
    if (at < 0)
        return text;
    static constexpr std::pair<QStringView, char16_t> Named[] = {
        {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // The search resumes behind each replacement and never looks at its output, so "&amp;lt;"
    // becomes "&lt;" and not "<".
    for (; at >= 0; at = text.indexOf(u'&', from)) {
        out += QStringView(text).sliced(from, at - from);
        const QStringView rest = QStringView(text).sliced(at + 1);
        from = at + 1;
        bool replaced = false;
        // The names include their semicolon, so "&amp" without one matches nothing and stays.
        for (const auto& [name, c] : Named)
            if (rest.startsWith(name)) {
                out += QChar(c);
                from += name.size();
                replaced = true;
                break;
            }
        if (!replaced && rest.startsWith(u'#')) {
            // For "&#38;" rest starts with "#38;": semi is 3, the digits are the 2 characters from
            // index 1, and from ends up just behind the semicolon. With an x at index 1 semi is at
            // least 2, so the length passed to sliced cannot be negative.
            const qsizetype semi = rest.indexOf(u';');
            const bool hex = rest.size() > 1 && (rest[1] == u'x' || rest[1] == u'X');
            const QStringView digits =
                semi > 0 ? rest.sliced(hex ? 2 : 1, semi - (hex ? 2 : 1)) : QStringView();
            // The semicolon may belong to text much further on; the limit rejects such a run.
            // Eight hexadecimal digits still fit into 32 bits.
            bool ok = !digits.isEmpty() && digits.size() <= 8;
            const uint code = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            // Only a character XML allows: no NUL, no half of a surrogate pair.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                from += semi + 1;
                replaced = true;
            }
        }
        // Only the ampersand is written here. from stands right behind it, so the characters that
        // follow are copied as ordinary text.
        if (!replaced)
            out += u'&';
    }
    out += QStringView(text).sliced(from);
    return out;
}

QString ToHalfWidth(const QString& text) {
    if (text.isEmpty())
        return text;
    const icu::Transliterator* t = fullwidthToHalfwidth();
    if (!t)
        return text; // ICU without its transform data: leave the text as it came
    // This constructor copies the units, so the in-place changes below do not touch the caller's
    // text.
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.constData()),
                         static_cast<int32_t>(text.size()));
    unfoldSquared(s);
    t->transliterate(s);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

QString CutToWidth(const QString& text, qsizetype width) {
    if (text.size() <= width)
        return text;
    // Must precede the access to text[width - 1], which needs a width of at least 1.
    if (width <= 0)
        return {};
    // The last unit that would be kept decides. For "a𠮷b" and width 2 it is the first half of 𠮷,
    // so only "a" remains.
    return text.left(text[width - 1].isHighSurrogate() ? width - 1 : width);
}

QString AsciiDigits(const QString& text, bool keepPoints) {
    QString out;
    out.reserve(text.size());
    // An explicit range instead of QChar::isDigit, which would also accept full-width and other
    // Unicode digits.
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || (keepPoints && c == u'.'))
            out += c;
    return out;
}

QString FirstCharacter(const QString& text) {
    // A first half without its second counts as one character; the size test keeps text[1] within
    // bounds.
    const bool pair = text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
    return text.left(pair ? 2 : 1);
}

namespace {
QString endTagOf(QStringView startTag) {
    // Drops the "<" of the start tag: "<title>" gives "</title>".
    return u"</" + startTag.mid(1).toString();
}
} // namespace

QString TagCursor::tagTextUntil(QStringView startMarker, QStringView endMarker) {
    const qsizetype at = text_.indexOf(startMarker, pos_);
    if (at < 0)
        return {};
    // Moved before the end marker is searched, so a marker such as a quote is not found inside the
    // start marker itself. The move stands even when no end marker follows.
    pos_ = at + startMarker.size();
    const qsizetype end = text_.indexOf(endMarker, pos_);
    if (end < 0)
        return {};
    return text_.mid(pos_, end - pos_).toString();
}

QString TagCursor::tagText(QStringView startTag) {
    return tagTextUntil(startTag, endTagOf(startTag));
}

QString TagCursor::innerTagText(QStringView outerMarker, QStringView innerStartTag) {
    const qsizetype at = text_.indexOf(outerMarker, pos_);
    if (at < 0)
        return {};
    // An empty marker is found where the text stands and has no first character to drop.
    pos_ = outerMarker.isEmpty() ? at : std::min(at + 1, text_.size());
    // If the inner tag is missing, the position stays one character into the outer marker, so a
    // repeated call finds the next outer marker and not the same one.
    return tagText(innerStartTag);
}

QString TagCursor::jsonText(QStringView pattern) {
    return tagTextUntil(pattern, u"\"");
}

namespace {
// Shortens W by what the cursor passed. Cutting from the front of an unshared QString only
// moves its start, so repeated cuts along one text stay linear.
void dropPassed(QString& W, const TagCursor& c) {
    // Position 0 means nothing was passed, and W is left alone.
    if (c.position() > 0)
        W.remove(0, c.position());
}
} // namespace

QString TagText(QString& W, const QString& startTag) {
    TagCursor c(W);
    // With W "<a>x</a>y" and start tag "<a>" the result is "x", the position 3, and W becomes
    // "</a>y".
    QString r = c.tagText(startTag);
    dropPassed(W, c);
    return r;
}

QString TagTextUntil(QString& W, const QString& startMarker, const QString& endMarker) {
    TagCursor c(W);
    QString r = c.tagTextUntil(startMarker, endMarker);
    dropPassed(W, c);
    return r;
}

QString InnerTagText(QString& W, const QString& outerMarker, const QString& innerStartTag) {
    TagCursor c(W);
    QString r = c.innerTagText(outerMarker, innerStartTag);
    dropPassed(W, c);
    return r;
}

QString JSONText(QString& W, const QString& pattern) {
    TagCursor c(W);
    // For the pattern "id":" (quotes included) and W {"id":"7"} the result is 7, and W keeps the
    // closing quote and the brace.
    QString r = c.jsonText(pattern);
    dropPassed(W, c);
    return r;
}
