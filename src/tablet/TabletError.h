#pragma once

#include <QString>
#include <stdexcept>

// A failure of the tablet service that the librarian is told of (Japanese, what failed and
// what to do), such as a port that is taken or a certificate that cannot be written.
class TabletError : public std::runtime_error {
public:
    explicit TabletError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
