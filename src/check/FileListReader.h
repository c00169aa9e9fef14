#pragma once

#include "check/ListStore.h"

#include <QString>
#include <memory>

// A check list file and the library file beside it, opened for reading only.
class FileListReader : public ListReader {
public:
    FileListReader(QString libraryFile, QString listFile);
    ~FileListReader() override;

    // Throws DbError when the library file is missing or cannot be opened.
    Connection& library() override;
    // Null when there is no list file; throws DbError when it cannot be opened.
    Connection* list() override;
    QString listName() const override;
    QByteArray signature() override;

    // What each of its connections runs first: read-only, once from start to end.
    static const QString Settings;

private:
    QString libraryFile_, listFile_;
    std::unique_ptr<Connection> library_, list_;
    bool listTried_ = false;
};

// The signature a list's first row gives (its number, its book, the time of its scan), and
// where the list keeps one, the generation it was read in.
QByteArray ListSignature(const QByteArray& where, qint64 generation, const ListRow& first,
                         qint64 scannedAt);
