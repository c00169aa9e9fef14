#include "check/Holdings.h"

QString FlagSetSql(const QString& column) {
    // lower() turns a stored 1 into '1' too; "= 1" adds the real 1.0.
    return QStringLiteral("ifnull(%1 = 1 OR lower(%1) IN ('1', 'true'), 0)").arg(column);
}

QString HeldSql(const QString& haikiF, const QString& sakujoF) {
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
