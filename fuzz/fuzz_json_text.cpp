// JSONText over arbitrary text, checked against its contract written out plainly, alone and
// as a run of cuts along one answer (as the lookups read one key after another).
//
// Input: UTF-8, split at U+0001 into key patterns; the last part is the text.
#include "FuzzSupport.h"

#include "util/TextRoutines.h"

#include <QStringList>

namespace {

QString expected(QString& W, const QString& pattern) {
    const qsizetype at = W.indexOf(pattern);
    if (at < 0)
        return QString();
    W = W.mid(at + pattern.size());
    const qsizetype quote = W.indexOf(u'"');
    return quote < 0 ? QString() : W.left(quote);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList parts = fuzz::utf8(data, size).split(QChar(1));
    if (parts.size() < 2)
        return 0;
    const QString text = parts.takeLast();

    QString W = text, V = text;
    TagCursor c(text);
    for (const QString& pattern : parts) {
        const QString got = JSONText(W, pattern);
        const QString want = expected(V, pattern);
        if (got != want || W != V)
            fuzz::fail("JSONText", QStringLiteral("pattern [%1]\nresult [%2] expected [%3]\nrest [%4] expected [%5]")
                                       .arg(pattern, got, want, W, V));
        if (c.jsonText(pattern) != got || c.rest() != W)
            fuzz::fail("TagCursor::jsonText", pattern);
        // The value never reaches past a quote, so an escape cannot pull the next key in.
        if (got.contains(u'"'))
            fuzz::fail("JSONText returned a quote", got);
    }
    return 0;
}
