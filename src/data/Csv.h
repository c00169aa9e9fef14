#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class Table;

// CSV exchange of any table object with the Windows programs of the family: files in code page
// 932 ("windows-31j") without a byte-order mark, CR LF after every line.

// Writes `table` with a header line of the fields' display labels and one line per record, from
// the current record on. Numeric fields are written bare, all others in double quotes (a quote
// inside a value doubled). Asks before it replaces an existing file; the file is replaced only
// once it has been written completely. A failure while writing a record line is shown with the
// line as far as it was assembled; failures while creating the file or writing the header
// throw DbError. Leaves the table closed.
void TableToCSV(Table& table, const QString& FileName);

// Merges the CSV file into `table` by field position and applies the changes in one go.
// KeyColumns 0 empties the table first and appends every line; 1 to 3 edit the record whose
// first index fields equal the line's first values, or append one. Lines of the wrong number of
// fields (the header fixes it) are reported and skipped; a value a field cannot take is
// reported once and left empty. A missing file does nothing. Reading and applying errors throw;
// then the table is left closed with its changes dropped (and, for KeyColumns 0, not emptied).
void CSVToTable(const QString& FileName, Table& table, int KeyColumns);

// The pieces of that format, for other files written in it.
// Asks before an existing file is replaced; true when it may be written.
bool MayReplaceFile(const QString& FileName);
// A value in double quotes, a quote inside it doubled.
QString CSVQuoted(const QString& value);
// A text from outside the program (a title, an author, a place name) as CSVQuoted writes it,
// with a ' put before a first character that a spreadsheet would take as the start of a
// formula (=, +, -, @, tab, CR), so that opening the file never runs one. Every CSV file of
// such texts writes its text cells through this.
QString CSVQuotedText(const QString& value);
// The text in the code page of the files, "?" for a character the code page lacks.
QByteArray CSVEncode(QStringView text);
