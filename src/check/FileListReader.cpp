/*
 * Opens the library file and the list file on first use, each on its own read-only connection that
 * the reader owns and keeps until it is destroyed. A missing library is an error, while a missing
 * list is an ordinary answer of null. signature() goes through list() and hashes the list's first
 * row with its scan time; it turns database errors into an empty result instead of passing them
 * on.
 */
#include "check/FileListReader.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Statement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

// Read-only, once from start to end: a small cache of pages, and no memory map, whose pages
// would count as the program's memory as they are read.
const QString FileListReader::Settings =
    QStringLiteral("PRAGMA query_only = 1; PRAGMA mmap_size = 0; PRAGMA cache_size = -2048");

namespace {

QString nativeName(const QString& file) {
    return QDir::toNativeSeparators(file);
}

std::unique_ptr<Connection> readFile(const QString& name, const QString& file) {
    // A reader is used by one thread at a time (the computation's, which may hand it on).
    auto c = std::make_unique<Connection>(
        name, QStringLiteral("SQLite"),
        QStringList{QStringLiteral("SQLite.ReadOnly=True"), QStringLiteral("SQLite.OneThread=True")});
    c->setDatabase(file);
    c->execute(FileListReader::Settings);
    return c;
}

} // namespace

// The fields are joined with separators before hashing, so neighbouring numbers cannot run
// together. Row 1 with book 1234, from "file" with generation 0 and time 0, hashes
// "file\n0\n1:1234:0"; without a book the middle part is "-", which keeps it apart from book 0.
QByteArray ListSignature(const QByteArray& where, qint64 generation, const ListRow& first,
                         qint64 scannedAt) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray text = where + '\n' + QByteArray::number(generation) + '\n' +
                            QByteArray::number(first.SNo) + ':' +
                            (first.bookId ? QByteArray::number(*first.bookId) : QByteArray("-")) +
                            ':' + QByteArray::number(scannedAt);
    hash.addData(text);
    return hash.result();
}

FileListReader::FileListReader(QString libraryFile, QString listFile)
    : libraryFile_(std::move(libraryFile)), listFile_(std::move(listFile)) {}

FileListReader::~FileListReader() = default;

Connection& FileListReader::library() {
    if (library_)
        return *library_;
    if (!QFileInfo(libraryFile_).isFile())
        throw DbError(
            QStringLiteral("図書館のデータベース %1 がありません。").arg(nativeName(libraryFile_)));
    try {
        // Assigned only after the open and the settings succeed, so a failure leaves library_
        // empty and the next call tries again.
        library_ = readFile(QStringLiteral("ReaderLibrary"), libraryFile_);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("図書館のデータベース %1 を開けません。\r\n%2")
                          .arg(nativeName(libraryFile_), e.message()));
    }
    return *library_;
}

Connection* FileListReader::list() {
    if (listTried_)
        return list_.get();
    // Set before the attempt, so the file is tried once only: a failed open throws on the first
    // call, and later calls return null, as for a missing file.
    listTried_ = true;
    if (!QFileInfo(listFile_).isFile())
        return nullptr;
    try {
        list_ = readFile(QStringLiteral("ReaderList"), listFile_);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("点検データ %1 を読めません。\r\n%2")
                          .arg(nativeName(listFile_), e.message()));
    }
    return list_.get();
}

QString FileListReader::listName() const {
    return nativeName(listFile_);
}

QByteArray FileListReader::signature() {
    Connection* c = nullptr;
    try {
        c = list();
    } catch (const DbError&) {
        return {};
    }
    if (!c)
        return {};
    try {
        Statement st =
            c->prepare(QByteArrayLiteral("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo LIMIT 1"));
        // An empty list has no first row and so no signature.
        if (!st.step())
            return {};
        const ListRow first{st.columnInt64(0), st.columnIsNull(1)
                                                   ? std::nullopt
                                                   : std::optional<qint64>(st.columnInt64(1))};
        qint64 at = 0;
        // Has its own try so that a failure here leaves the time at 0 and still yields a
        // signature, instead of reaching the outer handler, which returns an empty one.
        try {
            Statement time = c->prepare(QByteArrayLiteral("SELECT at FROM chkScan WHERE SNo = ?"));
            time.bind(1, QVariant(qlonglong(first.SNo)));
            if (time.step())
                at = time.columnInt64(0);
        } catch (const DbError&) {
            // a list without scan times: its first row alone
        }
        return ListSignature(QByteArrayLiteral("file"), 0, first, at);
    } catch (const DbError&) {
        return {};
    }
}
