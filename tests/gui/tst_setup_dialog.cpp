// The dialog that sets a PC up: nothing is stored before 「保存」, what cannot be used is said,
// the connection test runs while the window keeps answering and offers to make a missing
// database, and 「保存」 makes the shared list the one the check window opens. A real server
// (Debian's mariadbd) on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "gui/TSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Puts the dialog into server mode and fills its five fields in parameter order. It starts no test
// and saves nothing, so each caller decides what happens next with the values.
void fill(TSetup& d, const QString& host, const QString& port, const QString& user,
          const QString& password, const QString& database) {
    // The click comes first because a new dialog starts on the files choice, where the host field
    // is disabled.
    QTest::mouseClick(d.ServerButton, Qt::LeftButton);
    for (auto [edit, text] :
         {std::pair{d.HostEdit, host}, std::pair{d.PortEdit, port}, std::pair{d.UserEdit, user},
          std::pair{d.PasswordEdit, password}, std::pair{d.DatabaseEdit, database}}) {
        edit->setText(text); // typing asks for Latin-1; some of these texts are not
    }
}

// Tells whether settings were stored: a layout without columns means the table head is not in the
// settings database. The tests use it after a refused save or a mere connection test to show that
// nothing was written.
bool hasHead(TDM& dm) {
    return !dm.FDConnectionHM.tableLayout(QStringLiteral("head")).columns.empty();
}

} // namespace

// Runs TSetup against the shared MariaDB server, with a ScriptedInteraction giving the user's
// answers where a question is expected. A slot makes its own DataFolder, so settings stored by one
// case do not reach another. What was stored is read back through the TDM, a second dialog or a
// CheckList rather than from the dialog that stored it.
class TstSetupDialog : public QObject {
    Q_OBJECT

    MariaDbServer& server() { return MariaDbServer::shared(); }
    QString port() { return QString::number(server().port()); }

private Q_SLOTS:
    // Feeds the dialog one unusable value at a time and checks three things per row: the message
    // names the field, no background test starts, and a save returns false and stores nothing.
    void badInputIsSaidAndNothingIsStored() {
        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        TSetup d(dm);
        QVERIFY2(d.FilesButton->isChecked(), "a new PC keeps its files");
        QVERIFY(!d.HostEdit->isEnabled());
        QCOMPARE(d.PasswordEdit->echoMode(), QLineEdit::Password);
        struct Case {
            const char *host, *port, *user, *password, *database, *says;
        };
        // Each row spoils one field and leaves the others plausible, so the expected word can be
        // traced to that field. For example, 99999 is above 65535, the highest TCP port, while the
        // host and names in that row are fine.
        const Case cases[] = {
            {"", "3306", "u", "p", "lib", "サーバー名"},
            {"server", "99999", "u", "p", "lib", "ポートNo"},
            {"server", "3306", "u", "p", "my lib", "データベース名"},
            {"server", "3306", "u", "p", "lib'--", "データベース名"},
            {"server", "3306", "u", "ぱすわーど", "lib", "パスワード"},
        };
        for (const Case& c : cases) {
            fill(d, QString::fromUtf8(c.host), QString::fromUtf8(c.port), QString::fromUtf8(c.user),
                 QString::fromUtf8(c.password), QString::fromUtf8(c.database));
            QTest::mouseClick(d.TestButton, Qt::LeftButton);
            QVERIFY2(d.ResultLabel->text().contains(QString::fromUtf8(c.says)),
                     qPrintable(d.ResultLabel->text()));
            // Checked right after the click: the input is refused before a background test begins,
            // so there is nothing to wait for.
            QVERIFY(!d.testing());
            QVERIFY(!d.SaveClick());
            QVERIFY2(d.ResultLabel->text().contains(QStringLiteral("保存していません")),
                     qPrintable(d.ResultLabel->text()));
            // The same dialog and TDM serve all the rows, so this must hold after each one; a row
            // that stored something would also spoil the rows after it.
            QVERIFY(!hasHead(dm));
        }
    }

    // Follows one click through two runs. The first finds the server but not the database, the
    // scripted Yes has it made, and the second run finds it without library data, which is why the
    // last step is LibraryMissing and not Ok.
    void testRunsInTheBackgroundAndOffersToMakeTheDatabase() {
        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        ScriptedInteraction user;
        // Queued before the click, because the question comes up later, while the test is waiting
        // in the event loop.
        user.answers.push_back(UserInteraction::Answer::Yes); // make the database
        // With the server's own certificate as the authority, no fingerprint question comes first,
        // so the first recorded text is the offer to make the database.
        dm.settings().setValue(AppSettings::ServerTlsCa, server().certificate());
        TSetup d(dm);
        d.show();
        const QString database = server().newDatabaseName();
        fill(d, server().host(), port(), MariaDbServer::user(), MariaDbServer::password(),
             database);
        // The ticker fires from the event loop of the window's thread. A connection made on that
        // thread would hold the ticks back while it waited.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        // Attached before the click, so the first of the two signals cannot be missed.
        QSignalSpy finished(&d, &TSetup::testFinished);
        QTest::mouseClick(d.TestButton, Qt::LeftButton);
        // Still testing once the click has returned, so the work goes on behind the window; the
        // disabled button keeps a second test from being started meanwhile.
        QVERIFY(d.testing());
        QVERIFY(!d.TestButton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000); // missing, then made
        QVERIFY2(ticks > 0, "the window kept answering during the test");
        QVERIFY(user.texts().value(0).contains(QStringLiteral("作成しますか")));
        QCOMPARE(int(d.lastResult().step), int(ServerSetup::Result::Step::LibraryMissing));
        QVERIFY(d.ResultLabel->text().contains(QStringLiteral("図書データ")));
        QVERIFY(d.TestButton->isEnabled());
        QVERIFY2(!hasHead(dm), "a test stores nothing");
    }

    // Without an authority, the test shows the certificate's fingerprint, keeps it only when
    // the user accepts it, and then tests with it, as the check window connects.
    void aCertificateIsShownAndKeptOnlyWhenAccepted() {
        // One server library serves both passes of the loop. The folder, the settings and the
        // dialog are made anew in each pass, so a refused certificate leaves nothing behind for
        // the accepting pass.
        const QString database = makeServerLibrary(server(), 10);
        for (const bool accept : {false, true}) {
            DataFolder folder;
            TDM& dm = folder.dm();
            dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
            // Verification is asked for and no authority is set, which leaves the decision about
            // the certificate to the user.
            dm.settings().setValue(AppSettings::ServerTlsVerify, QStringLiteral("yes"));
            ScriptedInteraction user;
            user.answers.push_back(accept ? UserInteraction::Answer::Yes
                                          : UserInteraction::Answer::No);
            TSetup d(dm);
            d.show();
            fill(d, server().host(), port(), MariaDbServer::user(), MariaDbServer::password(),
                 database);
            QSignalSpy finished(&d, &TSetup::testFinished);
            QTest::mouseClick(d.TestButton, Qt::LeftButton);
            // A refusal ends after one run. An acceptance keeps the fingerprint and runs again
            // with it, giving two signals.
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), accept ? 2 : 1, 30000);
            // The kept setting and the last result are read once the dialog is idle, so neither
            // can change between the checks below.
            QTRY_VERIFY(!d.testing());
            // The fingerprint is kept under a key built from host and port, so the test must ask
            // with the same pair it typed into the dialog.
            const QString key = AppSettings::serverFingerprintKey(server().host(), server().port());
            const QString kept = dm.settings().value(key);
            QVERIFY2(user.texts().value(0).contains(QStringLiteral("SHA-256")),
                     qPrintable(user.texts().value(0)));
            if (!accept) {
                QVERIFY2(kept.isEmpty(), "a refused certificate is not kept");
                QCOMPARE(int(d.lastResult().step), int(ServerSetup::Result::Step::Certificate));
                continue;
            }
            QVERIFY(!kept.isEmpty());
            QVERIFY2(user.texts().value(0).contains(kept), "the question shows what is kept");
            QCOMPARE(int(d.lastResult().step), int(ServerSetup::Result::Step::Ok));
            QCOMPARE(user.texts().size(), 1); // asked once: the kept one is trusted after
        }
    }

    // The socket listens but accept is never called. The kernel still completes the TCP handshake,
    // so the client connects and then waits for the greeting that a MariaDB server sends first.
    // The dialog has to give up by itself with NoAnswer, and its window must keep running until
    // then.
    void aWindowWaitingForASilentServerStillAnswers() {
        // Takes connections and never answers, as a machine whose database server hangs.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        // Writes the chosen port back into the address; the dialog is given that port below,
        // turned to host byte order by ntohs.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        listen(fd, 4);

        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        TSetup d(dm);
        d.show();
        fill(d, QStringLiteral("127.0.0.1"), QString::number(ntohs(a.sin_port)),
             QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("lib"));
        QElapsedTimer clock;
        clock.start();
        // Measures the longest time between two ticks. With ticks at 20, 40 and 640 ms the gap is
        // 600, which would fail the limit of 500 below, even if the window answered before and
        // after.
        qint64 longestGap = 0, last = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start(20);
        QTest::mouseClick(d.TestButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d.testing(), 30000);
        ::close(fd);
        QCOMPARE(int(d.lastResult().step), int(ServerSetup::Result::Step::NoAnswer));
        // Keeps an immediate failure, such as a refused connection, from passing as a silent
        // server.
        QVERIFY2(clock.elapsed() > 1000, "the test waited for the server");
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    }

    // 「保存」 of settings that did not pass 「接続テスト」 (none run, or one that failed) asks
    // first and stores nothing on No; settings that passed are stored without a word, and the
    // check window then opens the server's list.
    void saveMakesTheServerTheCheckListsPlace() {
        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        dm.FDConnectionCK.setDatabase(folder.file(QStringLiteral("chkData.db3")));
        ScriptedInteraction user;
        const QString database = makeServerLibrary(server(), 10);
        // The test server's certificate is checked against itself as the authority.
        dm.settings().setValue(AppSettings::ServerTlsCa, server().certificate());
        {
            // The block ends this dialog before the next one is made, so the second can show just
            // what was stored, not what was typed here.
            TSetup d(dm);
            fill(d, server().host(), port(), MariaDbServer::user(), MariaDbServer::password(),
                 database);
            // No answer is queued in the script, and the question then comes back as No.
            QVERIFY(!d.SaveClick()); // no test yet: asked, and No
            QCOMPARE(user.shown.size(), size_t(1));
            QVERIFY(user.shown[0].text.startsWith(
                QStringLiteral("この設定ではまだ接続テストをしていません。")));
            QCOMPARE(user.shown[0].buttons, UserInteraction::Buttons::YesNo);
            QVERIFY(d.ResultLabel->text().contains(QStringLiteral("保存していません")));
            QVERIFY(!hasHead(dm));

            // A wrong password turns "not tested" into "tested and failed", which the save must
            // word differently.
            d.PasswordEdit->setText(QStringLiteral("wrong"));
            QSignalSpy finished(&d, &TSetup::testFinished);
            QTest::mouseClick(d.TestButton, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
            // Empties the recorded questions, so the count of 1 below belongs to this save alone.
            user.clear();
            QVERIFY(!d.SaveClick());
            QCOMPARE(user.shown.size(), size_t(1));
            // The question repeats the message of the failed test, so the expected text is built
            // from lastResult and not written out.
            QVERIFY2(user.shown[0].text.startsWith(
                         QStringLiteral("この設定の接続テストは失敗しました。\r\n") +
                         d.lastResult().message),
                     qPrintable(user.shown[0].text));
            QVERIFY(!hasHead(dm));

            d.PasswordEdit->setText(MariaDbServer::password());
            QTest::mouseClick(d.TestButton, Qt::LeftButton);
            // The spy counts both tests run in this dialog: the failed one and this one.
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
            QCOMPARE(int(d.lastResult().step), int(ServerSetup::Result::Step::Ok));
            user.clear();
            QVERIFY(d.SaveClick());
            QVERIFY(user.shown.empty());
        }
        QCOMPARE(dm.databaseKind(), 2);
        {
            TSetup again(dm); // shows what was stored
            QVERIFY(again.ServerButton->isChecked());
            QCOMPARE(again.DatabaseEdit->text(), database);
            QCOMPARE(again.PortEdit->text(), port());
            // A server that fails now is still stored when the user says so.
            again.HostEdit->setText(QStringLiteral("127.0.0.2"));
            // The changed host has not been tested in this dialog, so the save asks; the queued
            // Yes lets it through.
            user.answers.push_back(UserInteraction::Answer::Yes);
            QVERIFY(again.SaveClick());
            QCOMPARE(ServerSetup::read(dm.FDConnectionHM).server.hostName,
                     QStringLiteral("127.0.0.2"));
            // Puts the working host back, because the check list below opens with the stored
            // settings. This dialog has run no test at all, so even the right host needs another
            // Yes.
            again.HostEdit->setText(server().host());
            user.answers.push_back(UserInteraction::Answer::Yes);
            QVERIFY(again.SaveClick());
        }
        CheckList list(dm);
        QVERIFY(openAndWait(list));
        QVERIFY(serverOf(list));
        QVERIFY(list.lookupReady());
        // The 10 books put into the server library show that the list reads from the server, as
        // this folder was given no library file.
        QCOMPARE(list.progress().held, 10);
    }

    // The library's file picked with the open dialog is copied in at 「保存」, on this PC's files
    // too, and the dialog says its date and where it came from; a file that is no library stores
    // nothing.
    void theLibrarysFileIsPickedAndCopiedAtSave() {
        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        ScriptedInteraction user;
        QTemporaryDir stick;
        // The picked name differs in case from Varov/VelNdata.db3: the copy takes its fixed name,
        // whatever the chosen file is called.
        const QString chosen = stick.filePath(QStringLiteral("VelNData.db3"));
        createLibraryDatabase(chosen);
        addBooks(chosen, 7);
        const QString notALibrary = stick.filePath(QStringLiteral("memo.db3"));
        QFile memo(notALibrary);
        QVERIFY(memo.open(QIODevice::WriteOnly));
        // 2048 letters lack the header of a SQLite file, so this cannot be opened as a database
        // although it exists and has a size.
        memo.write(QByteArray(2048, 'm'));
        memo.close();

        TSetup d(dm);
        QCOMPARE(d.LibraryLabel->text(),
                 QStringLiteral("図書データ（Varov/VelNdata.db3）はまだありません。"));
        user.openFiles = {notALibrary};
        QTest::mouseClick(d.LibraryButton, Qt::LeftButton);
        // Picking a file just notes it for the save. Even this memo is accepted here, and its
        // content is found out when 「保存」 tries to use it.
        QVERIFY(d.LibraryLabel->text().contains(QStringLiteral("「保存」で写します")));
        // The failure leaves SaveClick as an exception instead of a false result. Neither the
        // settings nor a library file may be left behind by the attempt.
        QVERIFY_THROWS_EXCEPTION(DbError, d.SaveClick());
        QVERIFY(!hasHead(dm));
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("Varov/VelNdata.db3"))));

        // Picking again replaces the bad choice in the same dialog, so a failed save does not stop
        // a later one.
        user.openFiles = {chosen};
        QTest::mouseClick(d.LibraryButton, Qt::LeftButton);
        QVERIFY(d.SaveClick());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Varov/VelNdata.db3"))));
        QVERIFY2(d.LibraryLabel->text().contains(QDir::toNativeSeparators(chosen) +
                                                 QStringLiteral(" から ")),
                 qPrintable(d.LibraryLabel->text()));
        QVERIFY(hasHead(dm));
    }
};

QTEST_MAIN(TstSetupDialog)
#include "tst_setup_dialog.moc"
