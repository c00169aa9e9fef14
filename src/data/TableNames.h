#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

// The tables of one database session by the names they are stored under, found without regard
// to case. A server stores table names as they were first written and, with its default
// settings on Linux, compares them exactly: "Book" finds nothing where the library made
// "BOOK". The names are read once per session and again only when a name is not among them
// (a table made since).
class TableNames {
public:
    using Reader = std::function<QStringList()>;

    // The stored name of `table`: the exact spelling when it is stored so, else any stored
    // spelling that differs only in case, else `table` itself (a table still to be made).
    QString resolve(const QString& table, const Reader& readNames);
    // Forgets what was read: a new session may see other tables.
    void clear();

private:
    // Folded name to the first stored spelling, and every stored spelling as it is.
    QHash<QString, QString> byFolded_;
    QSet<QString> exact_;
    bool read_ = false;

    void read(const Reader& readNames);
    bool find(const QString& table, QString& stored) const;
};
