/*
 * Moves the whole process into a temporary folder for the life of one object and keeps the global
 * DM pointing at the module it owns.
 */
#include "DataFolder.h"

#include <QDir>

DataFolder::DataFolder(bool createModule) : previousCwd_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
    if (createModule)
        restartModule();
}

DataFolder::~DataFolder() {
    // DM is cleared only if it is still this object's module.
    if (DM == dm_.get())
        DM = nullptr;
    dm_.reset();
    // Runs before the members are destroyed, so the process has left the folder when QTemporaryDir
    // removes it.
    QDir::setCurrent(previousCwd_);
}

QString DataFolder::file(const QString& name) const {
    return dir_.path() + u'/' + name;
}

void DataFolder::restartModule() {
    if (DM == dm_.get())
        DM = nullptr;
    dm_.reset();
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
}
