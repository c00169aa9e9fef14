#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Databases in the family's layout, made from the schema scripts in scripts/.

// Creates (or completes) the main library database `file` with every table, all empty.
void createLibraryDatabase(const QString& file);
// Adds books 1..count to the BOOK table of `file` (titles "サンプル図書 N"), in one transaction.
void addBooks(const QString& file, int count);
// Adds books 1..count as a school library holds them, for measuring: titles of 8 to 30
// characters, one or two authors, call numbers of class, author mark and volume
// ("913.6-ナツ-2") in shelf order by number, places and classes; every 40th book on loan, every
// 50th discarded. The same books every time.
void addRealisticBooks(const QString& file, int count);
// Creates (or completes) the settings database `file`: head (empty), WTBL, Regist.
void createSettingsDatabase(const QString& file);
// The text of a script of the source tree's scripts/ folder.
QString schemaScript(const QString& name);

class TDM;
// Creates the main library database `file`, points DM's main connection at it and opens BOOK
// and Book2, as a host screen has them before a lookup.
void openLibraryTables(TDM& dm, const QString& file);
// The bytes of a fixture file below tests/fixtures; throws when it is missing.
QByteArray readFixture(const QString& relativePath);

// "SNo:Book_ID" of every row of chkTBL in `file`, in SNo order, read straight from the file;
// "-" stands for an empty Book_ID.
QStringList storedCheckList(const QString& file);
