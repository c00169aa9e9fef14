#pragma once

#include <QString>
#include <QVariant>

// What the library holds: a book that is neither discarded (haikiF) nor deleted (sakujoF).
// The family's programs store their flags as 1/0 or as the texts 'True'/'False', and some leave
// them NULL; a flag is set when it holds 1, '1' or 'True' in any case, and clear otherwise.
// The SQL forms and the C++ forms below give the same answer for every stored value.

// SQL: 1 when the flag `column` is set, else 0 (never NULL).
QString FlagSetSql(const QString& column);
// SQL condition: the book is held. The arguments are the column expressions of its two flags
// ("b.haikiF" for a table aliased b; "NULL" for a column the table lacks).
QString HeldSql(const QString& haikiF = QStringLiteral("haikiF"),
                const QString& sakujoF = QStringLiteral("sakujoF"));

bool IsFlagSet(const QVariant& value);
bool IsHeld(const QVariant& haikiF, const QVariant& sakujoF);
