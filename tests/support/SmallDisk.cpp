/*
 * Mounts a size-limited tmpfs on a temporary folder, so that fill() can use up a whole disk and
 * free() can empty it again by removing one filler file.
 */
#include "SmallDisk.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString Filler = QStringLiteral(".filler");

} // namespace

SmallDisk::SmallDisk(qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (!dir_.isValid() || ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                                   MS_NOSUID | MS_NODEV, options.constData()) != 0)
        throw std::runtime_error(std::string("a small disk cannot be mounted (tests that fill a "
                                             "disk run as root): ") +
                                 std::strerror(errno));
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH takes the mount away even while a file on it is still open. It has to go before
    // dir_, which is destroyed after this body and removes the folder.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() {
    // O_APPEND lets a second fill() add to the filler instead of overwriting the blocks it already
    // holds.
    const int fd = ::open(QFile::encodeName(file(Filler)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("the small disk's filler cannot be made");
    static const char block[4096] = {};
    // Whole blocks first, then what is left byte by byte: nothing is left at all.
    for (size_t size : {sizeof block, size_t(1)})
        while (::write(fd, block, size) > 0) {
        }
    ::close(fd);
}

void SmallDisk::free() {
    QFile::remove(file(Filler));
}
