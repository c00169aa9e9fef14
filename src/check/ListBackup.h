#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class Connection;

// Copies of the check list, kept before the list is cleared, so that a list dropped by mistake
// comes back. A copy is a file of the family's own kind: a SQLite file with chkTBL made by the
// family's statement, holding the list's rows with their numbers (a family program can open
// it as a list file), and a table of ours saying where the list was and when. The copies are
// in a folder of the data folder, named after the time they were made; the newest Kept stay.
// The list file itself is never touched here.
//
// Either kind of list is copied through its own connection (a list file, or the list that
// the PCs share on the server), and brought back the same way: into an empty list only, so
// that nothing scanned since is overwritten or numbered twice.
class ListBackup {
public:
    static inline const QString FolderName = QStringLiteral("chkBackup");
    static constexpr int Kept = 10;

    struct Copy {
        QString file;
        QDateTime madeAt;
        qint64 rows = 0;
        QString source; // the list it was made of: its file, or its server and database
    };

    // The copies in `folder` (made when the first copy is written).
    explicit ListBackup(QString folder);
    // The folder of the copies in `dataFolder` (a folder name ending in a separator).
    static QString folderIn(const QString& dataFolder);
    const QString& folder() const { return folder_; }

    // Writes a copy of the list on `list` (made at `at`; `source` says where the list is),
    // then drops the oldest copies beyond Kept; nothing for a list without rows. The copy is
    // complete or not there at all; DbError when it cannot be written, and then the list must
    // stay as it is.
    std::optional<Copy> keep(Connection& list, const QString& source,
                             const QDateTime& at = QDateTime::currentDateTime());
    // The copies, newest first; a file that is no copy is left out.
    std::vector<Copy> copies() const;
    // Puts the rows of `copy` into the list on `list` with their numbers, all or none; the
    // next scan is numbered after the highest of them. Refused with a DbError when the list
    // holds a row (scans made since, here or on another PC) or the copy cannot be read.
    // Returns the rows brought back.
    static qint64 restore(const Copy& copy, Connection& list);
    // What restore() refuses a list that holds `rows` rows with, in Japanese.
    static QString notEmptyText(qint64 rows, bool shared);

private:
    static Copy describe(const QString& file);
    QString folder_;
};
