#pragma once

#include "data/TDM.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A fresh temporary data folder made the working directory, with a data module created in it
// (as the program does at start). Restores the previous working directory afterwards.
class DataFolder {
public:
    explicit DataFolder(bool createModule = true);
    ~DataFolder();

    QString path() const { return dir_.path(); }
    // path() + "/" + name
    QString file(const QString& name) const;
    TDM& dm() { return *dm_; }
    // Destroys and re-creates the data module (a program restart).
    void restartModule();

private:
    QTemporaryDir dir_;
    QString previousCwd_;
    std::unique_ptr<TDM> dm_;
};
