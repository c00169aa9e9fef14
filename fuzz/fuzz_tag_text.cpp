// TagText, TagTextUntil and InnerTagText over arbitrary text, each checked against its contract
// written out plainly, and the cursor form against the shortening form.
//
// Input: UTF-8, split at U+0001 into start tag, end marker, outer marker and the text.
#include "FuzzSupport.h"

#include "util/TextRoutines.h"

#include <QStringList>

namespace {

// The contract of TagTextUntil: without the marker nothing changes; otherwise W loses
// everything up to the marker's end, and the result runs to the end marker (empty without one).
QString expectedUntil(QString& W, const QString& start, const QString& end) {
    const qsizetype at = W.indexOf(start);
    if (at < 0)
        return QString();
    W = W.mid(at + start.size());
    const qsizetype stop = W.indexOf(end);
    return stop < 0 ? QString() : W.left(stop);
}

QString expectedTag(QString& W, const QString& start) {
    return expectedUntil(W, start, u"</" + start.mid(1));
}

QString expectedInner(QString& W, const QString& outer, const QString& inner) {
    const qsizetype at = W.indexOf(outer);
    if (at < 0)
        return QString();
    W = W.mid(at + (outer.isEmpty() ? 0 : 1));
    return expectedTag(W, inner);
}

void check(const char* routine, const QString& got, const QString& want, const QString& W,
           const QString& wantW) {
    if (got != want || W != wantW)
        fuzz::fail(routine, QStringLiteral("result [%1] expected [%2]\nrest [%3] expected [%4]")
                                .arg(got, want, W, wantW));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList parts = fuzz::utf8(data, size).split(QChar(1));
    if (parts.size() < 4)
        return 0;
    const QString& start = parts[0];
    const QString& end = parts[1];
    const QString& outer = parts[2];
    const QString text = parts.mid(3).join(QChar(1));

    {
        QString W = text, V = text;
        const QString got = TagText(W, start);
        check("TagText", got, expectedTag(V, start), W, V);
    }
    {
        QString W = text, V = text;
        const QString got = TagTextUntil(W, start, end);
        check("TagTextUntil", got, expectedUntil(V, start, end), W, V);
    }
    {
        QString W = text, V = text;
        const QString got = InnerTagText(W, outer, start);
        check("InnerTagText", got, expectedInner(V, outer, start), W, V);
    }
    {
        // A run of cuts along one text, as the lookups make them: the cursor must stay where
        // the shortened copy begins.
        QString W = text;
        TagCursor c(text);
        for (int round = 0; round < 3; ++round) {
            check("TagCursor::tagText", c.tagText(start), TagText(W, start), c.rest().toString(), W);
            check("TagCursor::innerTagText", c.innerTagText(outer, end),
                  InnerTagText(W, outer, end), c.rest().toString(), W);
            check("TagCursor::tagTextUntil", c.tagTextUntil(end, start),
                  TagTextUntil(W, end, start), c.rest().toString(), W);
        }
    }
    return 0;
}
