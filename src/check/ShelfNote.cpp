/*
 * Words a note in layers: line() joins heading() and text(), and text() sets place() into the
 * sentence for its kind.
 */
#include "check/ShelfNote.h"

QString ShelfNote::heading() const {
    QString h = QStringLiteral("No.%1　%2").arg(bookId).arg(callNumber);
    // simplified() also turns line breaks inside a title into spaces; a blank title adds no
    // trailing separator.
    if (const QString t = title.simplified(); !t.isEmpty())
        h += QStringLiteral("　") + t;
    return h;
}

QString ShelfNote::place() const {
    const QString from = after.isEmpty() ? QStringLiteral("棚の始め") : after;
    const QString to = before.isEmpty() ? QStringLiteral("棚の終わり") : before;
    // One arg() call fills both, so a "%2" within the first call number is not replaced.
    return QStringLiteral("%1 と %2 の間").arg(from, to);
}

QString ShelfNote::text() const {
    switch (kind) {
    case Kind::Misplaced:
        return QStringLiteral("配架違い：%1の本です").arg(place());
    case Kind::Unsure:
        return QStringLiteral("配架違い？：%1の本のようです（まだ確かではありません。"
                              "続けて読み込むと確かめます）")
            .arg(place());
    case Kind::Confirmed:
        return QStringLiteral("配架違い（確定）：%1の本です").arg(place());
    case Kind::TakenBack:
        return QStringLiteral("取り消し：正しい位置（%1）にありました").arg(place());
    }
    return QString();
}

QString ShelfNote::line() const {
    return heading() + QStringLiteral("　") + text();
}
