// The dialog that sets a PC up: nothing is stored before 「保存」, what cannot be used is said,
// the connection test runs while the window keeps answering and offers to make a missing
// database, and 「保存」 makes the shared list the one the check window opens. A real server
// (Debian's mariadbd) on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "data/AppSettings.h"
#include "data/TDM.h"
#include "gui/TSetup.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void fill(TSetup& d, const QString& host, const QString& port, const QString& user,
          const QString& password, const QString& database) {
    QTest::mouseClick(d.ServerButton, Qt::LeftButton);
    for (auto [edit, text] :
         {std::pair{d.HostEdit, host}, std::pair{d.PortEdit, port}, std::pair{d.UserEdit, user},
          std::pair{d.PasswordEdit, password}, std::pair{d.DatabaseEdit, database}}) {
        edit->setText(text); // typing asks for Latin-1; some of these texts are not
    }
}

bool hasHead(TDM& dm) {
    return !dm.FDConnectionHM.tableLayout(QStringLiteral("head")).columns.empty();
}

} // namespace

class TstSetupDialog : public QObject {
    Q_OBJECT

    MariaDbServer& server() { return MariaDbServer::shared(); }
    QString port() { return QString::number(server().port()); }

private Q_SLOTS:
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
            QVERIFY(!d.testing());
            QVERIFY(!d.SaveClick());
            QVERIFY2(d.ResultLabel->text().contains(QStringLiteral("保存していません")),
                     qPrintable(d.ResultLabel->text()));
            QVERIFY(!hasHead(dm));
        }
    }

    void testRunsInTheBackgroundAndOffersToMakeTheDatabase() {
        DataFolder folder;
        TDM& dm = folder.dm();
        dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        ScriptedInteraction user;
        user.answers.push_back(UserInteraction::Answer::Yes); // make the database
        dm.settings().setValue(AppSettings::ServerTlsCa, server().certificate());
        TSetup d(dm);
        d.show();
        const QString database = server().newDatabaseName();
        fill(d, server().host(), port(), MariaDbServer::user(), MariaDbServer::password(),
             database);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QSignalSpy finished(&d, &TSetup::testFinished);
        QTest::mouseClick(d.TestButton, Qt::LeftButton);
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
        const QString database = makeServerLibrary(server(), 10);
        for (const bool accept : {false, true}) {
            DataFolder folder;
            TDM& dm = folder.dm();
            dm.FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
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
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), accept ? 2 : 1, 30000);
            QTRY_VERIFY(!d.testing());
            const QString key =
                AppSettings::serverFingerprintKey(server().host(), server().port());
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

    void aWindowWaitingForASilentServerStillAnswers() {
        // Takes connections and never answers, as a machine whose database server hangs.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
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
        QVERIFY2(clock.elapsed() > 1000, "the test waited for the server");
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    }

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
            TSetup d(dm);
            fill(d, server().host(), port(), MariaDbServer::user(), MariaDbServer::password(),
                 database);
            QVERIFY(d.SaveClick());
        }
        QCOMPARE(dm.databaseKind(), 2);
        {
            TSetup again(dm); // shows what was stored
            QVERIFY(again.ServerButton->isChecked());
            QCOMPARE(again.DatabaseEdit->text(), database);
            QCOMPARE(again.PortEdit->text(), port());
        }
        CheckList list(dm);
        QVERIFY(openAndWait(list));
        QVERIFY(serverOf(list));
        QVERIFY(list.lookupReady());
        QCOMPARE(list.progress().held, 10);
    }
};

QTEST_MAIN(TstSetupDialog)
#include "tst_setup_dialog.moc"
