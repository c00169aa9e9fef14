#pragma once

#include <QString>
#include <stdexcept>

// Failures of the data layer. The message is what the standard error box shows; the class name
// is what boxes that name the kind of error show (the family's names: EDatabaseError, ...).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, const char* className = "EDatabaseError")
        : std::runtime_error(message.toStdString()), message_(message), className_(className) {}
    QString message() const { return message_; }
    QString className() const { return QString::fromLatin1(className_); }
    // The database server's error number; 0 when the error did not come from a server.
    unsigned serverCode = 0;
    // The disk had no room for what was to be written (a full disk, or a file that may grow
    // no more).
    bool diskFull = false;
    // The file the failure concerns, where there is one.
    QString file;

private:
    QString message_;
    const char* className_;
};

// A text that a field cannot take.
class ConvertError : public DbError {
public:
    explicit ConvertError(const QString& message) : DbError(message, "EConvertError") {}
};

// A database server that cannot be reached, or that went away. The first use of the connection
// after that closes its data sets and throws this again; the use after that reconnects. What
// was not written has to be written again.
class ConnectionLost : public DbError {
public:
    explicit ConnectionLost(const QString& message) : DbError(message) {}
};

// A silent abort: the operation is cancelled and nobody is told. Handlers let it pass
// without a message.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
