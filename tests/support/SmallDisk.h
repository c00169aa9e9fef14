#pragma once

#include <QString>
#include <QTemporaryDir>

// A small filesystem of the test's own, as a disk that can be filled up: a tmpfs mounted on a
// temporary folder (the test runs as root), unmounted when this ends. Throws std::runtime_error
// when it cannot be mounted.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes = 1024 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Takes every byte left, so that the next write of anyone fails with ENOSPC.
    void fill();
    // Gives back what fill() took.
    void free();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};
