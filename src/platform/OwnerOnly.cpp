/*
 * Creates, narrows and prepares owner-only files and folders through direct POSIX calls, and turns
 * off core dumps for the process.
 */
#include "platform/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

bool createOwnerOnlyFile(const QString& file) {
    // O_EXCL makes the check for an existing file and its creation one step. The mode goes in with
    // the call, so the file never exists with wider permissions.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false; // there already, or not to be made: whoever opens it next says why
    ::close(fd);
    return true;
}

bool tightenToOwner(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), name.toStdString());
    if ((st.st_mode & 077) == 0)
        return false;
    // The mask keeps the owner's bits and the special bits: 0644 becomes 0600.
    if (::chmod(name.constData(), st.st_mode & 07700) != 0)
        throw std::system_error(errno, std::generic_category(), name.toStdString());
    return true;
}

void createOwnerOnlyFolders(const QString& folder) {
    // The missing ones, from the outermost in.
    QStringList missing;
    // The walk upwards ends at "/" at the latest, since that exists.
    for (QString f = QDir::cleanPath(QDir(folder).absolutePath()); !QFile::exists(f);
         f = QFileInfo(f).path())
        missing.prepend(f);
    for (const QString& f : missing) {
        const QByteArray name = QFile::encodeName(f);
        // EEXIST passes because the folder may have appeared since the search above.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), name.toStdString());
    }
}

void disableCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
