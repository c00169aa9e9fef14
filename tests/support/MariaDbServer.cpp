/*
 * Runs a private MariaDB server for tests out of a temporary folder. Construction makes a
 * certificate, installs the data folder, picks a port, starts the daemon and creates a user with
 * full rights; each step needs the ones before it. Root sessions over the local socket serve both
 * to find out when the server is ready and to run administrative SQL. Tests can share one
 * instance, restart it with a new certificate, or halt and resume its process.
 */
#include "MariaDbServer.h"

#include "data/Connection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <mysql.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Server programs often sit in the sbin folders, which an ordinary user's PATH may leave out,
// hence the second search.
QString tool(const char* name) {
    const QString n = QString::fromLatin1(name);
    QString path = QStandardPaths::findExecutable(n);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            n, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (path.isEmpty())
        throw std::runtime_error(std::string(name) +
                                 " not found: install mariadb-server (scripts/install-deps.sh)");
    return path;
}

void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // waitForFinished() is also false when the program could not be started, so that case, a
    // timeout, a crash and a non-zero exit code all throw, with whatever output was collected.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QString(program + u' ' + args.join(u' ') +
                                         QStringLiteral(" failed:\n") +
                                         QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
}

struct MysqlCloser {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using Mysql = std::unique_ptr<MYSQL, MysqlCloser>;

// A root session through the socket; null while the server is not ready.
Mysql rootSession(const QString& socket) {
    Mysql m(mysql_init(nullptr));
    const QByteArray s = socket.toUtf8();
    // The host name "localhost" makes the client library use the Unix socket; an address would
    // select TCP. When the login fails, the deleter of m still frees the handle.
    if (!mysql_real_connect(m.get(), "localhost", "root", "", nullptr, 0, s.constData(), 0))
        return nullptr;
    return m;
}

} // namespace

MariaDbServer::MariaDbServer(Options options) : options_(options) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the database server");
    install();
    port_ = freePort();
    start();
    // arg() replaces %1 in both statements but leaves the lone '%' alone, as no digit follows it;
    // there it is the wildcard for any client host.
    adminExec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2';"
                             "GRANT ALL PRIVILEGES ON *.* TO '%1'@'%';")
                  .arg(user(), password()));
}

MariaDbServer::~MariaDbServer() {
    stop();
}

namespace {
// Gives shared() and releaseShared() the same pointer, which is created empty on first use.
std::unique_ptr<MariaDbServer>& sharedServer() {
    static std::unique_ptr<MariaDbServer> server;
    return server;
}
} // namespace

MariaDbServer& MariaDbServer::shared() {
    // A server that failed to start is not tried again for every test.
    static std::string failure;
    if (!failure.empty())
        throw std::runtime_error(failure);
    std::unique_ptr<MariaDbServer>& server = sharedServer();
    if (!server) {
        try {
            // When the constructor throws, the pointer stays empty and the saved message is what
            // later calls throw.
            server = std::make_unique<MariaDbServer>(Options{});
        } catch (const std::exception& e) {
            failure = e.what();
            throw;
        }
    }
    return *server;
}

// Ends the shared server, so references obtained from shared() must not be used afterwards. A
// later call to shared() starts a fresh one with an empty set of databases.
void MariaDbServer::releaseShared() {
    sharedServer().reset();
}

// What the installation and the server are both told; --no-defaults must come first.
QStringList MariaDbServer::serverArgs() const {
    QStringList args = {
        QStringLiteral("--no-defaults"),
        QStringLiteral("--datadir=") + dir_.filePath(QStringLiteral("data")),
        QStringLiteral("--tmpdir=") + dir_.filePath(QStringLiteral("tmp")),
        QStringLiteral("--lower-case-table-names=%1").arg(options_.lowerCaseTableNames),
        QStringLiteral("--skip-name-resolve"),
        QStringLiteral("--innodb-log-file-size=8M"),
        QStringLiteral("--innodb-buffer-pool-size=%1M").arg(options_.bufferPoolMb)};
    if (geteuid() == 0)
        args << QStringLiteral("--user=root"); // CI runs as root; the server refuses it otherwise
    return args;
}

void MariaDbServer::makeCertificate() {
    run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
         dir_.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), certificate()});
}

// The server is stopped first because it loads its certificate at startup. Port, data and the
// certificate's path stay the same, but the key pair is new, so a client still holding the old
// certificate cannot verify the server.
void MariaDbServer::renewCertificate() {
    stop();
    makeCertificate();
    start();
}

void MariaDbServer::install() {
    // A throw-away certificate, so that connections can speak TLS.
    makeCertificate();
    // Each server keeps its temporary tables in its own folder: servers of tests running side
    // by side must not meet in /tmp, where one removed a file the other had just made.
    QDir(dir_.path()).mkpath(QStringLiteral("tmp"));
    QStringList args = serverArgs();
    // The "normal" method creates a root account without a password, which is what rootSession()
    // logs in with.
    args << QStringLiteral("--auth-root-authentication-method=normal")
         << QStringLiteral("--skip-test-db")
         // a throw-away installation need not wait for the disk
         << QStringLiteral("--innodb-flush-method=nosync")
         << QStringLiteral("--innodb-doublewrite=0");
    run(tool("mariadb-install-db"), args);
}

int MariaDbServer::freePort() const {
    // A port the system hands out now is free for the server a moment later.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port in a is still zero at bind(), so the system picks one, and getsockname() puts it
    // into a.
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    // Closed before returning, since the server has to bind the same port itself.
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

void MariaDbServer::start() {
    QStringList args = serverArgs();
    args << QStringLiteral("--socket=") + socketPath()
         << QStringLiteral("--pid-file=") + dir_.filePath(QStringLiteral("pid"))
         << QStringLiteral("--log-error=") + dir_.filePath(QStringLiteral("error.log"))
         << QStringLiteral("--port=%1").arg(port_) << QStringLiteral("--bind-address=127.0.0.1")
         << QStringLiteral("--skip-log-bin") << QStringLiteral("--ssl-cert=") + certificate()
         << QStringLiteral("--ssl-key=") + dir_.filePath(QStringLiteral("key.pem"));
    // With the value 2 the log is written at each commit but synced only about once a second:
    // commits outlive a killed server process, though not necessarily a power cut.
    if (!options_.durable)
        args << QStringLiteral("--innodb-flush-log-at-trx-commit=2")
             << QStringLiteral("--innodb-flush-method=nosync")
             << QStringLiteral("--innodb-doublewrite=0");
    // The server goes when this process goes, even when it goes by a crash.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing here reads the output, and an unread pipe could fill up and block the server, so it
    // goes to a file.
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout.log")));
    process_.start(tool("mariadbd"), args);
    // This only shows that the program was launched; whether it accepts logins is found out by the
    // loop below.
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("mariadbd did not start");

    const QString socket = socketPath();
    QDeadlineTimer deadline(120000);
    // Tries a root login every 50 ms for up to two minutes, dropping each session at once. A
    // server that has already exited ends the wait early.
    while (!rootSession(socket)) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(dir_.filePath(QStringLiteral("error.log")));
            log.open(QIODevice::ReadOnly);
            // The log is read only after the stop, so the message also holds what the server wrote
            // while shutting down.
            stop();
            throw std::runtime_error("mariadbd is not answering:\n" + log.readAll().toStdString());
        }
        QThread::msleep(50);
    }
}

// SIGSTOP halts the process without ending it. The system can still complete TCP connections for
// it, so clients may connect and then wait without an answer.
void MariaDbServer::freeze() {
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGSTOP);
}

void MariaDbServer::thaw() {
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGCONT);
}

void MariaDbServer::stop() {
    // Lets the destructor call this again after a failed start or an earlier stop.
    if (process_.state() == QProcess::NotRunning)
        return;
    thaw(); // a halted server would never hear the request to end
    process_.terminate();
    // A clean shutdown gets 30 seconds; after that the process is killed and given 5 seconds to be
    // collected.
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Raising the counter first keeps names from repeating within one server. Only the name is made
// here, not the database.
QString MariaDbServer::newDatabaseName() {
    return QStringLiteral("test_%1").arg(++databases_);
}

void MariaDbServer::configure(Connection& c, const QString& database) const {
    c.close();
    c.setProvider(QStringLiteral("MySQL"));
    c.server = host();
    c.port = port_;
    c.userName = user();
    c.password = password();
    // The server's certificate is its own authority: the connection verifies it.
    c.setOption(QStringLiteral("MySQL.TLSCA"), certificate());
    c.setDatabase(database);
}

void MariaDbServer::adminExec(const QString& sql) const {
    Mysql m = rootSession(socketPath());
    if (!m)
        throw std::runtime_error("no root session on the test server");
    // A session takes one statement per call by default, while the constructor sends two in one
    // string.
    mysql_set_server_option(m.get(), MYSQL_OPTION_MULTI_STATEMENTS_ON);
    const QByteArray text = sql.toUtf8();
    int status = mysql_real_query(m.get(), text.constData(), text.size());
    // Each result has to be fetched and freed before the next can be asked for.
    // mysql_next_result() gives 0 for another result, -1 when none is left and a positive number
    // on error: two good statements run through 0, 0, -1 and nothing is thrown.
    while (status == 0) {
        if (MYSQL_RES* r = mysql_store_result(m.get()))
            mysql_free_result(r);
        status = mysql_next_result(m.get());
    }
    // Statements ahead of the failing one have already run and are not undone here.
    if (status > 0)
        throw std::runtime_error(QString(QStringLiteral("test server: ") + sql +
                                         QStringLiteral(": ") +
                                         QString::fromUtf8(mysql_error(m.get())))
                                     .toStdString());
}
