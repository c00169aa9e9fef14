/*
 * Reads and replaces whole files; a failed read comes back as a marker text, while a failed or
 * short write throws.
 */
#include "FileBytes.h"

#include <QFile>
#include <stdexcept>

QByteArray readBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.toStdString());
}
