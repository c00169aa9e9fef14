/*
 * Checks the text with Qt's JSON parser, then writes it out again in one pass over the original
 * characters. Outside strings the pass drops white space and keeps the rest; at a quote
 * copyJsonString takes over, undoing each escape and letting appendJsonChar put back only the
 * needed ones. Structure is not checked a second time, so the copying relies on the parser having
 * accepted the text.
 */
#include "util/CompactJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// The characters JSON writes as a backslash and a letter, and those letters.
constexpr QStringView ShortEscaped = u"\"\\\b\f\n\r\t";
// Matches ShortEscaped index for index (a newline is at 4 there, its letter n at 4 here), so both
// must change together.
constexpr QStringView ShortEscapes = u"\"\\bfnrt";

void appendJsonChar(QString& out, char16_t c) {
    if (const qsizetype k = ShortEscaped.indexOf(QChar(c)); k >= 0) {
        out += u'\\';
        out += ShortEscapes[k];
    } else if (c < 0x20 || QChar::isSurrogate(c)) {
        out += u"\\u"_s + QString::number(c, 16).rightJustified(4, u'0');
    } else {
        out += QChar(c);
    }
}

char16_t hex4(QStringView s) {
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    return ok ? char16_t(v) : u'\uFFFD';
}

// Copies the string token opening at `i` and returns the index of its closing quote.
qsizetype copyJsonString(const QString& text, qsizetype i, QString& out) {
    const qsizetype n = text.size();
    out += u'"';
    qsizetype j = i + 1;
    while (j < n) {
        const char16_t c = text[j].unicode();
        if (c == u'"') {
            out += u'"';
            return j;
        }
        // A backslash with nothing after it counts as a plain character, which keeps the read of
        // text[j + 1] below in bounds.
        if (c != u'\\' || j + 1 >= n) {
            // A pair of surrogates is one character; only a lone one needs an escape.
            if (QChar::isHighSurrogate(c) && j + 1 < n &&
                QChar::isLowSurrogate(text[j + 1].unicode())) {
                out += text[j];
                out += text[j + 1];
                j += 2;
                continue;
            }
            appendJsonChar(out, c);
            ++j;
            continue;
        }
        const char16_t e = text[j + 1].unicode();
        j += 2;
        if (e == u'u') {
            const char16_t u = hex4(QStringView(text).mid(j, 4));
            j += 4;
            if (QChar::isHighSurrogate(u) && j + 6 <= n && text[j] == u'\\' &&
                text[j + 1] == u'u') {
                const char16_t low = hex4(QStringView(text).mid(j + 2, 4));
                if (QChar::isLowSurrogate(low)) {
                    out += QChar(u);
                    out += QChar(low);
                    j += 6;
                    continue;
                }
            }
            appendJsonChar(out, u);
        } else if (const qsizetype k = ShortEscapes.indexOf(QChar(e)); k >= 0) {
            appendJsonChar(out, ShortEscaped[k].unicode());
        } else {
            appendJsonChar(out, e); // "/"
        }
    }
    return n;
}

} // namespace

bool CompactJson(const QString& text, QString& out) {
    // Cleared first so that a refusal leaves `out` empty; `text` and `out` must therefore be
    // different strings.
    out.clear();
    QJsonParseError error;
    QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // copyJsonString returns the index of the closing quote, so the loop's own ++i goes on just
    // after the string.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'"')
            i = copyJsonString(text, i, out);
        else if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\uFEFF')
            out += c;
    }
    return true;
}
