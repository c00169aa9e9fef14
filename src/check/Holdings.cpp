/*
 * Decides whether a book is held from its two flags, both as SQL text and on values already read.
 * One set flag rules the book out; a NULL flag does not.
 */
#include "check/Holdings.h"

QString FlagSetSql(const QString& column) {
    // Numbers by value (1 and 1.0), texts by their lower case; only texts pay for lower().
    return QStringLiteral("CASE WHEN %1 = 1 THEN 1 WHEN typeof(%1) IN ('text', 'blob') "
                          "THEN lower(%1) IN ('1', 'true') ELSE 0 END")
        .arg(column);
}

QString HeldSql(const QString& haikiF, const QString& sakujoF) {
    // Both texts go in through one arg call, so a percent sign in the first is not taken for a
    // place marker.
    return QStringLiteral("NOT %1 AND NOT %2").arg(FlagSetSql(haikiF), FlagSetSql(sakujoF));
}

bool IsFlagSet(const QVariant& value) {
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().toLower();
        return text == u"1" || text == u"true";
    }
    default:
        return value.canConvert<double>() && value.toDouble() == 1.0;
    }
}

bool IsHeld(const QVariant& haikiF, const QVariant& sakujoF) {
    return !IsFlagSet(haikiF) && !IsFlagSet(sakujoF);
}
