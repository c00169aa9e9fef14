/*
 * Sends the library file of the data folder to the configured server and reports in a form fit for
 * a terminal or a log. It first reads the place settings from HM.db3, then checks that the library
 * file exists, and only then sets up the server connection and hands both connections to the
 * publisher. Each way of failing ends in a message on the standard error and exit code 1.
 */
#include "check/PublishCommand.h"

#include "check/LibraryPublisher.h"
#include "check/ServerSetup.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/ServerCertificate.h"
#include "platform/WinPath.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <unistd.h>

namespace {

// Flushed at once because the counting line on a terminal has no line end and could otherwise sit
// in the buffer.
void say(std::FILE* out, const QString& text) {
    std::fputs(text.toUtf8().constData(), out);
    std::fflush(out);
}

} // namespace

// The file names are appended directly to the folder name, so it must end in a separator.
int PublishLibraryCommand(const QString& dataFolder, std::FILE* out) {
    try {
        Connection hm(QStringLiteral("hm"));
        hm.setDatabase(dataFolder + QStringLiteral("HM.db3"));
        const QString hmFile = hm.databaseFile();
        // The settings are read only when HM.db3 exists as a file; otherwise a default Place goes
        // to the test below.
        const ServerSetup::Place place =
            QFileInfo(hmFile).isFile() ? ServerSetup::read(hm) : ServerSetup::Place{};
        if (place.kind != ServerSetup::ServerKind) {
            say(stderr, QStringLiteral("bookcheck: このPCはサーバーを使う設定になっていません。"
                                       "「データの場所」でサーバーを設定してください。\n"));
            return 1;
        }
        const AppSettings settings(hm);
        Connection library(QStringLiteral("library"));
        library.setDatabase(dataFolder + QStringLiteral("Varov\\VelNdata.db3"));
        if (!QFileInfo(library.databaseFile()).isFile()) {
            say(stderr, QStringLiteral(
                            "bookcheck: 図書データベース（Varov/VelNdata.db3）がありません。\n"));
            return 1;
        }
        Connection server(QStringLiteral("server"));
        const ServerSetup::Settings& s = place.server;
        // TLS as the check window has it, the certificate accepted there included.
        ServerSetup::configure(server, s, ServerSetup::tlsFor(settings, s), 10);
        server.setOption(QStringLiteral("MySQL.ReadTimeout"), QStringLiteral("60"));

        // A terminal sees one line that counts up; a log gets a line every tenth.
        const bool terminal = isatty(fileno(out));
        // Starting at -1 lets the first report through even at 0 percent. In a log, 10 to 19
        // percent then share one line, as their tenth is 1.
        int lastTenth = -1;
        QElapsedTimer clock;
        clock.start();
        const LibraryPublisher::Result r =
            LibraryPublisher::publish(library, server, [&](const LibraryPublisher::Progress& p) {
                // An empty total counts as finished, which also avoids dividing by zero. The
                // division drops fractions: 1 of 3 gives 33.
                const int percent = p.total > 0 ? int(p.done * 100 / p.total) : 100;
                const QString line = QStringLiteral("図書データを送っています: %1 %2/%3 件 (%4%)")
                                         .arg(p.table)
                                         .arg(p.done)
                                         .arg(p.total)
                                         .arg(percent);
                // The carriage return takes the cursor back to the line's start, so each report
                // writes over the last. No line end is written, which is why the closing message
                // begins with one on a terminal.
                if (terminal)
                    say(out, u'\r' + line);
                else if (percent / 10 != lastTenth)
                    say(out, line + u'\n');
                lastTenth = percent / 10;
                return true;
            });
        // The time is shown in seconds with one decimal: 12345 ms reads 12.3.
        say(out,
            QStringLiteral("%1サーバー %2 のデータベース %3 へ %4 (%5 件) を送りました (%6 秒)。\n")
                .arg(terminal ? QStringLiteral("\n") : QString(), s.hostName, s.databaseName,
                     r.tables.join(QStringLiteral(", ")))
                .arg(r.rows)
                .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
        return 0;
    } catch (const UntrustedCertificate& e) {
        // A terminal cannot be asked safely; the dialog shows the fingerprint and keeps it.
        say(stderr, QStringLiteral("bookcheck: %1\nSHA-256 フィンガープリント: %2\n"
                                   "管理者に確かめてから、「データの場所」の「接続テスト」で"
                                   "この証明書を受け入れてください。\n")
                        .arg(e.message(), e.fingerprint));
        return 1;
    } catch (const PublishFailed& e) {
        // It says itself what became of the server's copy.
        say(stderr, QStringLiteral("\nbookcheck: %1\n").arg(e.message()));
        return 1;
    } catch (const std::exception& e) {
        // This general handler stands last because the first one that matches is taken. A DbError
        // gives its message as a QString; for other exceptions the text of what() is read as
        // UTF-8.
        const DbError* db = dynamic_cast<const DbError*>(&e);
        say(stderr,
            QStringLiteral("\nbookcheck: 図書データを送れませんでした。サーバーの図書データは"
                           "前のままです。\n%1\n")
                .arg(db ? db->message() : QString::fromUtf8(e.what())));
        return 1;
    }
}
