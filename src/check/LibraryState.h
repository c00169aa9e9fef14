#pragma once

#include <QString>

// Whether the scans are checked against the library, and when they are not, why. The check
// window shows it in a line of its own: while the library cannot be read, a number the library
// does not know cannot be reported, and nothing else would say so.
struct LibraryState {
    enum class Problem {
        None,        // the library is read: scans are checked
        NoDatabase,  // no library database file
        NoTable,     // the database has no book table
        NoKeyColumn, // the book table has no book number column
        NoRights,    // the login may not read it
        Unreachable, // the server is out of reach
        Other,       // any other failure: `detail` says it
    };
    Problem problem = Problem::None;
    QString detail; // the error text, for Other

    bool readable() const { return problem == Problem::None; }
    // What is wrong and what it means, for the window; empty while the library is read.
    QString text() const;
    // The state after the exception being handled stopped the library from opening.
    static LibraryState ofCurrentError();

    bool operator==(const LibraryState&) const = default;
};
