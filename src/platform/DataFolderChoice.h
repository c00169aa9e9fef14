#pragma once

#include <QString>
#include <functional>

// What the command line says about the data folder, and what the choice may look at. The
// caller reads the environment and the disk; the choice itself is a pure function of this.
struct DataFolderRequest {
    enum class Kind {
        Automatic, // no argument: the working directory when it already is a data folder
        Given,     // DATA_FOLDER on the command line
        DataHome,  // --data-home: the user's own folder under $XDG_DATA_HOME
    };
    Kind kind = Kind::Automatic;
    QString given;       // DATA_FOLDER as typed, for Kind::Given
    QString cwd;         // absolute working directory (empty when it cannot be read)
    QString xdgDataHome; // $XDG_DATA_HOME as set, possibly empty
    QString home;        // $HOME
    // Whether a file exists; names are matched as the data module matches them.
    std::function<bool(const QString& path)> exists;
};

// The folder the program keeps its files in. The data module takes the working directory at
// its creation as its data folder, so this is decided (and entered) before it exists.
class DataFolderChoice {
public:
    static DataFolderChoice choose(const DataFolderRequest& request);
    // Files whose presence makes a working directory a data folder of the old kind.
    static const QStringList& markerFiles();

    bool ok() const { return error.isEmpty(); }

    QString folder; // absolute and clean; empty on error
    QString error;  // for the terminal, in Japanese
};
