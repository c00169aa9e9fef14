#include "check/LibraryPublisher.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/MariaSession.h"
#include "data/ServerCertificate.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// Suffixes of the tables loaded beside the server's copy and of the copy swapped out.
const QString NewSuffix = QStringLiteral("_bcnew");
const QString OldSuffix = QStringLiteral("_bcold");

struct Column {
    QString name, declared, serverType;
};

struct Plan {
    QString source; // the table in the file
    QString target; // its name on the server, as stored there or as the file names it
    std::vector<Column> columns;
    QString key; // the file's integer primary key, if any
    qint64 rows = 0;
};

QString ident(const QString& name) {
    return backtickIdentifier(name);
}

// A server column that keeps every value the file holds in it: the kinds of value found decide,
// the declared type only where the column holds nothing.
QString serverTypeOf(const QString& declared, const QString& kinds) {
    const QStringList k = kinds.split(u',', Qt::SkipEmptyParts);
    const bool text = k.contains(u"text"), blob = k.contains(u"blob"), real = k.contains(u"real"),
               integer = k.contains(u"integer");
    const QString d = declared.toUpper();
    if (blob)
        return QStringLiteral("LONGBLOB");
    if (text)
        return QStringLiteral("LONGTEXT");
    if (real)
        return QStringLiteral("DOUBLE");
    if (integer)
        return d.contains(u"BOOL") ? QStringLiteral("TINYINT") : QStringLiteral("BIGINT");
    if (d.contains(u"INT"))
        return QStringLiteral("BIGINT");
    if (d.contains(u"BOOL"))
        return QStringLiteral("TINYINT");
    if (d.contains(u"REAL") || d.contains(u"FLOA") || d.contains(u"DOUB") || d.contains(u"NUM") ||
        d.contains(u"DEC") || d.contains(u"CURR"))
        return QStringLiteral("DOUBLE");
    if (d.contains(u"DATE") || d.contains(u"TIME"))
        return QStringLiteral("DATETIME");
    return QStringLiteral("LONGTEXT");
}

bool exists(Connection& server, const QString& name) {
    Statement st = server.prepare(QByteArrayLiteral(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = ?"));
    st.bind(1, name);
    return st.step() && st.columnInt64(0) > 0;
}

// The name `table` is stored under in the library file; `table` itself when it has none.
QString storedName(Connection& library, const QString& table) {
    Statement st = library.prepare(QByteArrayLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    st.bind(1, table);
    return st.step() ? st.column(0).toString() : table;
}

Plan planOf(Connection& library, Connection& server, const QString& table) {
    Plan p;
    p.source = table;
    const TableLayout layout = library.tableLayout(table);
    p.key = layout.rowIdColumn;
    QStringList kinds;
    for (const TableLayout::Column& c : layout.columns) {
        p.columns.push_back({c.name, c.type, {}});
        kinds << QStringLiteral("group_concat(DISTINCT typeof(%1))").arg(quoteIdentifier(c.name));
    }
    Statement st = library.prepare((QStringLiteral("SELECT COUNT(*), ") + kinds.join(u',') +
                                    QStringLiteral(" FROM ") + quoteIdentifier(table))
                                       .toUtf8());
    st.step();
    p.rows = st.columnInt64(0);
    for (size_t i = 0; i < p.columns.size(); ++i)
        p.columns[i].serverType =
            serverTypeOf(p.columns[i].declared, st.column(int(i) + 1).toString());
    // A table the server has keeps the name it is stored under there; a new one is named as the
    // file names it, so a server that compares names exactly has it under the file's name.
    const QString stored = server.tableName(table);
    p.target = exists(server, stored) ? stored : storedName(library, table);
    return p;
}

QString createStatement(const Plan& p, const QString& name) {
    QStringList defs;
    for (const Column& c : p.columns) {
        if (c.name.compare(p.key, Qt::CaseInsensitive) == 0)
            defs << ident(c.name) + QStringLiteral(" BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY");
        else
            defs << ident(c.name) + u' ' + c.serverType;
    }
    // A row of a table keyed otherwise is named by a hidden number, which SELECT * leaves out.
    if (p.key.isEmpty())
        defs << QStringLiteral("bc_row BIGINT NOT NULL AUTO_INCREMENT UNIQUE INVISIBLE");
    return QStringLiteral("CREATE TABLE ") + ident(name) + u'(' + defs.join(u',') +
           QStringLiteral(") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci");
}

// Copies the file's rows into `name` in batches; false when the listener cancelled.
bool load(Connection& library, Connection& server, const Plan& p, const QString& name, qint64& done,
          qint64 total, const LibraryPublisher::Listener& listener) {
    QStringList names;
    for (const Column& c : p.columns)
        names << quoteIdentifier(c.name);
    const int columns = int(p.columns.size());
    // Many rows a statement, well below the server's limit of parameters.
    const int batch = std::max(1, std::min(1000, 30000 / std::max(1, columns)));
    const QString rowMarks = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
    auto insertOf = [&](int rows) {
        QStringList marks(rows, rowMarks);
        QStringList cols;
        for (const Column& c : p.columns)
            cols << ident(c.name);
        return (QStringLiteral("INSERT INTO ") + ident(name) + u'(' + cols.join(u',') +
                QStringLiteral(") VALUES ") + marks.join(u','))
            .toUtf8();
    };
    Statement full = server.prepare(insertOf(batch));
    Statement read = library.prepare((QStringLiteral("SELECT ") + names.join(u',') +
                                      QStringLiteral(" FROM ") + quoteIdentifier(p.source))
                                         .toUtf8());
    std::vector<QVariant> values;
    values.reserve(size_t(batch) * size_t(columns));
    auto flush = [&](int rows) {
        if (rows == batch) {
            for (size_t i = 0; i < values.size(); ++i)
                full.bind(int(i) + 1, values[i]);
            full.step();
            full.reset();
        } else {
            Statement last = server.prepare(insertOf(rows));
            for (size_t i = 0; i < values.size(); ++i)
                last.bind(int(i) + 1, values[i]);
            last.step();
        }
        values.clear();
        done += rows;
        return !listener || listener({p.target, done, total});
    };
    int rows = 0;
    while (read.step()) {
        for (int c = 0; c < columns; ++c)
            values.push_back(read.column(c));
        if (++rows == batch) {
            if (!flush(rows))
                return false;
            rows = 0;
        }
    }
    return rows == 0 ? (!listener || listener({p.target, done, total})) : flush(rows);
}

void dropQuietly(Connection& server, const QString& name) {
    try {
        server.execute(QStringLiteral("DROP TABLE IF EXISTS ") + ident(name));
    } catch (const std::exception&) {
    }
}

QString placeOf(const Connection& server) {
    return QStringLiteral("サーバー %1 のデータベース %2").arg(server.server, server.database());
}

QString detailOf(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db ? db->message() : QString::fromUtf8(e.what());
}

// One lock per server database; its name stays within the 64 characters a lock's name takes,
// however long the database's name.
const QByteArray LockName = "CONCAT('bookcheck-publish-', SHA1(DATABASE()))";

// The server's publishing lock, held while this lives; the server lets it go by itself when
// the connection ends.
class PublishLock {
public:
    explicit PublishLock(Connection& server) : server_(server) {
        Statement take = server.prepare("SELECT GET_LOCK(" + LockName + ", 0)");
        if (take.step() && !take.columnIsNull(0) && take.columnInt64(0) == 1)
            return;
        const QString who = holder();
        throw PublishFailed(
            QStringLiteral(
                "ほかのPC%1が図書データを%2へ送っているところです。同時には送れないため、"
                "このPCからは送っていません。その送信が終わってから、もう一度送って"
                "ください。")
                .arg(who.isEmpty() ? QString() : QStringLiteral("（%1）").arg(who),
                     placeOf(server)));
    }
    ~PublishLock() {
        try {
            server_.prepare("SELECT RELEASE_LOCK(" + LockName + ")").step();
        } catch (const std::exception&) {
        }
    }
    PublishLock(const PublishLock&) = delete;
    PublishLock& operator=(const PublishLock&) = delete;

private:
    // The address of the connection that holds the lock, as the server sees it; empty when the
    // server does not show it to this login.
    QString holder() {
        try {
            Statement st = server_.prepare("SELECT HOST FROM information_schema.PROCESSLIST "
                                           "WHERE ID = IS_USED_LOCK(" +
                                           LockName + ")");
            if (!st.step())
                return {};
            const QString host = st.column(0).toString();
            // "address:port"; an address of IPv6 keeps its colons.
            const qsizetype colon = host.lastIndexOf(u':');
            return colon > 0 && host.indexOf(u':') == colon ? host.left(colon) : host;
        } catch (const std::exception&) {
            return {};
        }
    }

    Connection& server_;
};

} // namespace

const QStringList& LibraryPublisher::Tables() {
    static const QStringList tables{QStringLiteral("Book"), QStringLiteral("HKN"),
                                    QStringLiteral("kashibo")};
    return tables;
}

LibraryPublisher::Result LibraryPublisher::publish(Connection& library, Connection& server,
                                                   const Listener& listener) {
    try {
        const PublishLock lock(server);
        return publishLocked(library, server, listener);
    } catch (const PublishFailed&) {
        throw;
    } catch (const UntrustedCertificate&) {
        throw; // the window asks about the certificate; nothing was sent
    } catch (const std::exception& e) {
        throw PublishFailed(
            QStringLiteral("図書データを%1へ送れませんでした。サーバーの図書データは"
                           "前のままです。下の理由を確かめて、もう一度送って"
                           "ください。\r\n%2")
                .arg(placeOf(server), detailOf(e)));
    }
}

LibraryPublisher::Result LibraryPublisher::publishLocked(Connection& library, Connection& server,
                                                         const Listener& listener) {
    std::vector<Plan> plans;
    for (const QString& table : Tables()) {
        if (library.tableLayout(table).columns.empty()) {
            if (table == Tables().first())
                throw DbError(QStringLiteral("図書データベースに図書のテーブル（%1）がありません。")
                                  .arg(table));
            continue;
        }
        plans.push_back(planOf(library, server, table));
    }
    qint64 total = 0;
    for (const Plan& p : plans)
        total += p.rows;

    Result result;
    qint64 done = 0;
    try {
        for (const Plan& p : plans) {
            const QString loading = p.target + NewSuffix;
            dropQuietly(server, loading); // left by a run that ended halfway
            server.execute(createStatement(p, loading));
            if (!load(library, server, p, loading, done, total, listener)) {
                result.cancelled = true;
                break;
            }
        }
    } catch (...) {
        for (const Plan& p : plans)
            dropQuietly(server, p.target + NewSuffix);
        throw;
    }
    if (result.cancelled) {
        for (const Plan& p : plans)
            dropQuietly(server, p.target + NewSuffix);
        return result;
    }

    // One statement swaps every table, so a reader sees the old library or the new one whole.
    QStringList renames;
    for (const Plan& p : plans) {
        dropQuietly(server, p.target + OldSuffix);
        if (exists(server, p.target))
            renames << ident(p.target) + QStringLiteral(" TO ") + ident(p.target + OldSuffix);
        renames << ident(p.target + NewSuffix) + QStringLiteral(" TO ") + ident(p.target);
    }
    try {
        server.execute(QStringLiteral("RENAME TABLE ") + renames.join(u','));
    } catch (const ConnectionLost& e) {
        // The server may have swapped the tables before the connection went.
        throw PublishFailed(
            QStringLiteral("図書データを%1へ送り終えたかどうか、サーバーとの接続が切れたため確かめ"
                           "られませんでした。サーバーの図書データは前のものか今回のもののどちらか"
                           "で、混ざってはいません。接続を確かめて、もう一度送ってください。\r\n%2")
                .arg(placeOf(server), e.message()));
    }
    for (const Plan& p : plans) {
        dropQuietly(server, p.target + OldSuffix);
        result.tables << p.target;
        result.rows += p.rows;
    }
    return result;
}
