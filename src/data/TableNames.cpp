#include "data/TableNames.h"

#include <QStringList>

QString TableNames::resolve(const QString& table, const Reader& readNames) {
    QString stored;
    if (!read_)
        read(readNames);
    else if (find(table, stored))
        return stored;
    else
        read(readNames); // perhaps made since the names were read
    return find(table, stored) ? stored : table;
}

void TableNames::clear() {
    byFolded_.clear();
    exact_.clear();
    read_ = false;
}

void TableNames::read(const Reader& readNames) {
    byFolded_.clear();
    exact_.clear();
    const QStringList names = readNames();
    for (const QString& name : names) {
        exact_.insert(name);
        byFolded_.insert(name.toCaseFolded(), name); // the last of equal foldings; see find()
    }
    // Of several spellings, the lowest in sort order is chosen, so the choice is the same on
    // every PC whatever order the server lists them in.
    for (const QString& name : names) {
        QString& chosen = byFolded_[name.toCaseFolded()];
        if (name < chosen)
            chosen = name;
    }
    read_ = true;
}

bool TableNames::find(const QString& table, QString& stored) const {
    if (exact_.contains(table)) {
        stored = table;
        return true;
    }
    const auto it = byFolded_.constFind(table.toCaseFolded());
    if (it == byFolded_.constEnd())
        return false;
    stored = *it;
    return true;
}
