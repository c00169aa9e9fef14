/*
 * Checks how the program replaces its updater and how it learns of a newer version.
 * RunProgramUpdate is run against a loopback HTTP server that serves an updater script and its
 * signature, with a key pair made afresh for each test; the results are read from the program
 * folder, the messages shown, the requests received and the recorded starts. Further tests cover
 * splitting an argument text by the Windows rules, chkUpdate's comparison of the server's
 * Last-Modified time with the local file's time, and the conversion of a system time to a
 * QDateTime.
 */
#include "DataFolder.h"
#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "data/TDM.h"
#include "exchange/ProgramUpdate.h"
#include "platform/Http.h"
#include "platform/ProcessStarter.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sodium.h>

using Response = LoopbackHttpServer::Response;
using Answer = UserInteraction::Answer;

namespace {

const QString Question = QStringLiteral("バージョンアップを実行しますか。");
const QString FailedText = QStringLiteral("バージョンアップが正常に出来ませんでした。");

// A fresh libsodium signing pair. The public half goes into the settings as text, while the secret
// half stays here to sign what the server offers.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        // sodium_init() returns 1 when the library is already initialised, so just a negative
        // result is an error.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(pk, sk);
    }
    QString publicHex() const {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toHex());
    }
    // The signature is detached: it is served as a file of its own, 64 raw bytes long. The length
    // output is left null because the size is fixed.
    QByteArray sign(const QByteArray& message) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()), sk);
        return sig;
    }
};

// Takes the place of the real starter where a test wants to see what would be run without running
// it. Calls are noted before `result` is returned, so a refused start is listed too.
class RecordingStarter : public ProcessStarter {
public:
    bool result = true;
    struct Call {
        QString program, argumentText;
    };
    std::vector<Call> calls;
    bool startDetached(const QString& program, const QString& argumentText) override {
        calls.push_back({program, argumentText});
        return result;
    }
};

class ProgramUpdate : public ::testing::Test {
public: // the case table arranges the fixture from outside
    // Sets up a configuration with which the update succeeds. The failure test calls it again
    // before each case to undo what the previous case changed, so anything a case may alter has to
    // be set here.
    void SetUp() override {
        settings().setValue(AppSettings::UpdateBaseUrl, server.baseUrl());
        settings().setValue(AppSettings::UpdatePublicKey, key.publicHex());
        // Short limits keep the cases with a silent or absent server from holding up the run.
        settings().setValue(AppSettings::HttpConnectTimeout, QStringLiteral("2"));
        settings().setValue(AppSettings::HttpTimeout, QStringLiteral("2"));
        serveUpdater(updaterBody, key.sign(updaterBody));
    }

    AppSettings& settings() { return folder.dm().settings(); }
    // The closing slash belongs to the value handed to RunProgramUpdate, and target() relies on it
    // when it appends the file name.
    QString programFolder() const { return programDir.path() + u'/'; }
    QString target() const { return programFolder() + QStringLiteral("dload.exe"); }
    // Two quoted arguments, the address of the program and an empty one. The quotes around the
    // empty one are needed, or it would disappear when the text is split.
    QString argumentText() const {
        return u'"' + server.baseUrl() + QStringLiteral("/VOZO4rod.exe\" \"\"");
    }
    // Hidden files are listed as well, so that a leftover temporary file with a leading dot would
    // be noticed.
    QStringList programFiles() const {
        return QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden);
    }
    void serveUpdater(const QByteArray& body, const QByteArray& signature) {
        server.on("/dload.exe", Response::ok(body));
        server.on("/dload.exe.sig", Response::ok(signature));
    }
    UpdateOutcome run(ProcessStarter& starter) {
        return RunProgramUpdate(programFolder(), settings(), starter);
    }

    ScriptedInteraction ui;
    DataFolder folder;
    LoopbackHttpServer server;
    QTemporaryDir programDir;
    QTemporaryDir recordDir; // outside the program folder, so "untouched" stays checkable
    KeyPair key;
    // Declaration order matters: the path needs recordDir, and the script below is built from the
    // path.
    QString recordFile = recordDir.filePath(QStringLiteral("args.txt"));
    // Records its argument count and each argument in brackets; the rename makes the record
    // appear whole.
    QByteArray updaterBody = "#!/bin/sh\n"
                             "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' "
                             "\"$a\"; done; } > '" +
                             recordFile.toUtf8() + ".tmp' && mv '" + recordFile.toUtf8() +
                             ".tmp' '" + recordFile.toUtf8() + "'\n";
};

// The second round scripts no answer at all, which must count as declining just like No. The file
// and the server are looked at after both rounds, so neither may have touched them.
TEST_F(ProgramUpdate, AnythingButYesDoesNothing) {
    writeBytes(target(), "old updater");
    for (const std::deque<Answer>& answers :
         {std::deque<Answer>{Answer::No}, std::deque<Answer>{}}) {
        ui.clear();
        ui.answers = answers;
        RecordingStarter starter;
        EXPECT_EQ(run(starter), UpdateOutcome::Declined);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].kind, ScriptedInteraction::Shown::Question);
        EXPECT_EQ(ui.shown[0].text, Question);
        EXPECT_EQ(ui.shown[0].icon, UserInteraction::Icon::Information);
        EXPECT_EQ(ui.shown[0].buttons, UserInteraction::Buttons::YesNo);
        EXPECT_TRUE(starter.calls.empty());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(programFiles(), QStringList{QStringLiteral("dload.exe")});
    EXPECT_EQ(readBytes(target()), "old updater");
}

TEST_F(ProgramUpdate, SignedUpdaterReplacesTheOldOneAndRunsWithTheProgramUrl) {
    writeBytes(target(), "old updater");
    // The new updater gets run bits of its own, not the old file's permissions.
    ASSERT_TRUE(QFile::setPermissions(target(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ui.answers = {Answer::Yes};
    // The real starter: the downloaded script is executed, which proves more than the recorded
    // call would.
    DetachedProcessStarter starter;

    EXPECT_EQ(run(starter), UpdateOutcome::Started);
    EXPECT_EQ(ui.texts(), QStringList{Question});
    EXPECT_EQ(readBytes(target()), updaterBody);
    EXPECT_EQ(programFiles(), QStringList{QStringLiteral("dload.exe")});
    // Read and run rights for owner, group and others. The comparison masks with these bits, so
    // write permissions are left open.
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(target()) & all, all);

    // The updater runs detached; wait for its record rather than for it.
    for (int i = 0; i < 600 && !QFile::exists(recordFile); ++i)
        QThread::msleep(50);
    // The script saw two arguments: the address and an empty one, which has survived the splitting
    // as a pair of empty brackets.
    EXPECT_EQ(readBytes(recordFile), "2\n[" + server.baseUrl().toUtf8() + "/VOZO4rod.exe]\n[]\n");

    const auto seen = server.requests();
    // The updater is fetched first and its signature second, with no further requests.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/dload.exe");
    EXPECT_EQ(seen[1].target, "/dload.exe.sig");
}

TEST_F(ProgramUpdate, StartsTheDownloadedFileWithTheExactArgumentText) {
    // A signature written as hexadecimal text is accepted as well as the raw bytes; a base URL
    // typed with a closing slash gives the same addresses.
    serveUpdater(updaterBody, key.sign(updaterBody).toHex() + "\n");
    settings().setValue(AppSettings::UpdateBaseUrl, server.baseUrl() + u'/');
    ui.answers = {Answer::Yes};
    RecordingStarter starter;

    EXPECT_EQ(run(starter), UpdateOutcome::Started);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].program, target());
    // The same text as for a base address without the slash, so no doubled slash gets into the
    // address.
    EXPECT_EQ(starter.calls[0].argumentText, argumentText());
    EXPECT_EQ(server.requests().at(0).target, "/dload.exe");
}

// Runs each way the update can fail through the same checks: one message with the reason, no
// start, the old updater unchanged and no other file in the program folder.
TEST_F(ProgramUpdate, EveryFailureIsShownStartsNothingAndLeavesThePreviousUpdater) {
    const KeyPair stranger;
    struct Case {
        const char* name;
        // Gets the fixture as a parameter; this call from outside its members is why the fixture's
        // members are public.
        std::function<void(ProgramUpdate&)> arrange;
        // Refers to the fixture's own server. The unreachable case has it false because its
        // address points to another port.
        bool fetches;     // anything is asked of the server
        const char* says; // the start of the reason, on the second line
    } cases[] = {
        {"updater missing on the server", [](ProgramUpdate& t) { t.server.remove("/dload.exe"); },
         true, "更新プログラム http://"},
        {"updater transfer broken off",
         [](ProgramUpdate& t) { t.server.on("/dload.exe", Response::closeMidBody(t.updaterBody)); },
         true, "更新プログラム http://"},
        {"update server unreachable",
         [](ProgramUpdate& t) {
             // A server is started and destroyed again to obtain a port on which nothing is
             // listening any more.
             quint16 port;
             {
                 LoopbackHttpServer gone;
                 port = gone.port();
             }
             t.settings().setValue(AppSettings::UpdateBaseUrl,
                                   QStringLiteral("http://127.0.0.1:%1").arg(port));
         },
         false, "更新プログラム http://127.0.0.1:"},
        {"signature missing", [](ProgramUpdate& t) { t.server.remove("/dload.exe.sig"); }, true,
         "更新プログラムの署名 http://"},
        {"signed by another key",
         [&](ProgramUpdate& t) { t.serveUpdater(t.updaterBody, stranger.sign(t.updaterBody)); },
         true, "更新プログラム http://"},
        {"updater altered after signing",
         [](ProgramUpdate& t) {
             // The signature is made over the body without the added line, so it is genuine but
             // does not match what is served.
             t.serveUpdater(t.updaterBody + "rm -rf ~\n", t.key.sign(t.updaterBody));
         },
         true, "更新プログラム http://"},
        {"signature of the wrong size",
         [](ProgramUpdate& t) {
             // One byte short of the 64 that a signature has.
             t.serveUpdater(t.updaterBody, t.key.sign(t.updaterBody).left(63));
         },
         true, "更新プログラムの署名 http://"},
        {"no public key configured",
         [](ProgramUpdate& t) { t.settings().setValue(AppSettings::UpdatePublicKey, QString()); },
         false, "更新プログラムの署名を確かめる鍵"},
        {"public key too short",
         [](ProgramUpdate& t) {
             // 62 digits make 31 bytes, one less than the 32 of a public key.
             t.settings().setValue(AppSettings::UpdatePublicKey, t.key.publicHex().left(62));
         },
         false, "更新プログラムの署名を確かめる鍵"},
        {"public key not hexadecimal",
         [](ProgramUpdate& t) {
             // Swapping the first two digits keeps the length at 64, so the length alone cannot
             // give the key away. As with the other key cases, the refusal comes before anything
             // is fetched.
             t.settings().setValue(AppSettings::UpdatePublicKey,
                                   QStringLiteral("zz") + t.key.publicHex().mid(2));
         },
         false, "更新プログラムの署名を確かめる鍵"},
        {"no update server configured",
         [](ProgramUpdate& t) { t.settings().setValue(AppSettings::UpdateBaseUrl, QString()); },
         false, "更新サーバーが設定されていません（設定 update.baseUrl）。新しい版はパッケージ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand, since GoogleTest calls it once per test and not once per case.
        SetUp();
        c.arrange(*this);
        server.clearRequests();
        writeBytes(target(), "old updater");
        ui.clear();
        ui.answers = {Answer::Yes};
        RecordingStarter starter;

        EXPECT_EQ(run(starter), UpdateOutcome::Failed);
        ASSERT_EQ(ui.texts().size(), 2);
        EXPECT_EQ(ui.texts()[0], Question);
        // Compares just the beginning, as the rest contains addresses and details that change from
        // run to run. The reason follows on a line of its own after the fixed text.
        EXPECT_TRUE(ui.texts()[1].startsWith(FailedText + u"\r\n" + QString::fromUtf8(c.says)))
            << ui.texts()[1].toStdString();
        EXPECT_EQ(ui.shown.back().kind, ScriptedInteraction::Shown::Message);
        EXPECT_TRUE(starter.calls.empty());
        EXPECT_EQ(!server.requests().empty(), c.fetches);
        EXPECT_EQ(programFiles(), QStringList{QStringLiteral("dload.exe")});
        EXPECT_EQ(readBytes(target()), "old updater");
        QFile::remove(target());
    }
}

// By the time the start fails, the updater has been verified and put in place, and unlike after
// the earlier failures it stays there for the user to find under the path in the message.
TEST_F(ProgramUpdate, UpdaterThatCannotBeStartedStaysAndIsReported) {
    ui.answers = {Answer::Yes};
    RecordingStarter starter;
    starter.result = false;

    EXPECT_EQ(run(starter), UpdateOutcome::Failed);
    EXPECT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(ui.texts(),
              (QStringList{Question, FailedText + QStringLiteral("\r\n更新プログラム ") + target() +
                                         QStringLiteral(" を起動できません。")}));
    EXPECT_EQ(readBytes(target()), updaterBody);
}

// Backslashes are special just in front of a quote: a\\b keeps both, \" is a plain quote, and in
// c\\"d e" the pair becomes one backslash and the quote opens a quoted stretch, giving c\d e. A
// doubled quote inside quotes stands for one quote. An empty pair of quotes is an argument, but
// blanks alone give none.
TEST(ProcessStarterArguments, SplitsTheWindowsWay) {
    struct Case {
        const char* text;
        QStringList args;
    } cases[] = {
        {R"("http://h/VOZO4rod.exe" "")", {QStringLiteral("http://h/VOZO4rod.exe"), QString()}},
        {"a  b\tc", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {R"("with space" x)", {QStringLiteral("with space"), QStringLiteral("x")}},
        {R"(ab"c d"e)", {QStringLiteral("abc de")}},
        {R"("say ""hi""")", {QStringLiteral("say \"hi\"")}},
        {R"(a\\b \"q\" c\\"d e")",
         {QStringLiteral("a\\\\b"), QStringLiteral("\"q\""), QStringLiteral("c\\d e")}},
        {"", {}},
        {"  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitWindowsArguments(QString::fromUtf8(c.text)), c.args);
    }
}

// ---- chkUpdate ----

QByteArray httpDate(const QDateTime& t) {
    // The C locale gives the English day and month names that HTTP demands on any machine. The
    // time is converted to UTC first because GMT is just literal text in the format.
    return QLocale::c()
        .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Gives the data module a real HTTP client with short limits and a local program file whose time
// is known exactly.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        auto http = makeCurlHttp();
        // The options are set before the client is handed over, as the pointer is empty after the
        // move.
        http->options.connectTimeoutSec = 2;
        http->options.timeoutSec = 2;
        folder.dm().setHttp(std::move(http));
        writeBytes(folder.file(QStringLiteral("VOZO4rod.exe")), "program");
        // The time is set after the contents are written, because writing would renew it.
        // setFileTime() needs an open file, and ReadWrite opens it without emptying it.
        QFile local(folder.file(QStringLiteral("VOZO4rod.exe")));
        ASSERT_TRUE(local.open(QIODevice::ReadWrite));
        ASSERT_TRUE(local.setFileTime(localTime, QFileDevice::FileModificationTime));
    }
    bool check() {
        return folder.dm().chkUpdate(server.baseUrl() + QStringLiteral("/files/"),
                                     QStringLiteral("VOZO4rod.exe"));
    }

    ScriptedInteraction ui;
    DataFolder folder;
    LoopbackHttpServer server;
    // An odd second with a fraction, so that cutting to 2 seconds matters.
    const QDateTime localTime = QDateTime(QDate(2025, 3, 26), QTime(10, 20, 31, 700), Qt::UTC);
    // 10:20:31.7 rounded down to an even second.
    const QDateTime cut = QDateTime(QDate(2025, 3, 26), QTime(10, 20, 30), Qt::UTC);
};

// With the local file at 10:20:31.7, the comparison is made against 10:20:30. A server time of
// 10:20:30 is not newer, while 10:20:31 is, although it lies before the uncut local time. A
// missing or unreadable time, an error status or a broken connection counts as not newer.
TEST_F(UpdateCheck, ServerCopyIsNewerOnlyWhenItsTimeIsLaterThanTheLocalTimeCutToTwoSeconds) {
    struct Case {
        const char* name;
        Response answer;
        bool newer;
    } cases[] = {
        {"equal to the cut time", Response::ok("x").withHeader("Last-Modified", httpDate(cut)),
         false},
        {"one second later (the uncut local second)",
         Response::ok("x").withHeader("Last-Modified", httpDate(cut.addSecs(1))), true},
        {"a day later", Response::ok("x").withHeader("Last-Modified", httpDate(cut.addDays(1))),
         true},
        {"earlier", Response::ok("x").withHeader("Last-Modified", httpDate(cut.addSecs(-1))),
         false},
        {"no Last-Modified", Response::ok("x"), false},
        {"unreadable Last-Modified", Response::ok("x").withHeader("Last-Modified", "soon"), false},
        {"error page with a later time",
         Response::withStatus(404).withHeader("Last-Modified", httpDate(cut.addDays(1))), false},
        {"server stalls", Response::stall(), false},
        {"connection reset", Response::reset(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/files/VOZO4rod.exe", c.answer);
        server.clearRequests();
        EXPECT_EQ(check(), c.newer);
        // One request for each check, so a stalled or reset connection is not tried again.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, "/files/VOZO4rod.exe");
    }
    // A failed check stays silent; the user sees no message from any of these cases.
    EXPECT_TRUE(ui.texts().isEmpty());
}

TEST_F(UpdateCheck, NoServerGivesFalse) {
    quint16 port;
    {
        LoopbackHttpServer gone;
        port = gone.port();
    }
    // An address where nobody listens and a text that is no address at all both give a quiet
    // false.
    EXPECT_FALSE(folder.dm().chkUpdate(QStringLiteral("http://127.0.0.1:%1/").arg(port),
                                       QStringLiteral("VOZO4rod.exe")));
    EXPECT_FALSE(
        folder.dm().chkUpdate(QStringLiteral("not a url/"), QStringLiteral("VOZO4rod.exe")));
    EXPECT_TRUE(ui.texts().isEmpty());
}

TEST_F(UpdateCheck, MissingLocalFileGivesFalseWithoutAskingTheServer) {
    // The server offers a later copy under this name, so the false can come just from the missing
    // local file, and the request list shows that the server was not asked.
    server.on("/files/other.exe",
              Response::ok("x").withHeader("Last-Modified", httpDate(cut.addDays(1))));
    EXPECT_FALSE(folder.dm().chkUpdate(server.baseUrl() + QStringLiteral("/files/"),
                                       QStringLiteral("other.exe")));
    EXPECT_TRUE(server.requests().empty());
}

// Valid times must come back in local time, and anything that is no real calendar time must give
// an invalid QDateTime instead of being carried over into the next month or day.
TEST(ToDateTime, ConvertsAValidUtcSystemTimeToLocalTimeAndRejectsTheRest) {
    DataFolder folder;
    struct Case {
        const char* name;
        // Filled by position: year, month, day of the week, day, hour, minute, second,
        // millisecond. The 3 before the 26 is thus the Wednesday of 26 March 2025.
        SystemTime in;
        QDateTime utc; // invalid: rejected
    } cases[] = {
        {"a time with milliseconds",
         {2025, 3, 3, 26, 23, 59, 58, 999},
         QDateTime(QDate(2025, 3, 26), QTime(23, 59, 58, 999), Qt::UTC)},
        {"leap day",
         {2024, 2, 4, 29, 0, 0, 0, 0},
         QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
        {"first file-time year",
         {1601, 1, 1, 1, 0, 0, 0, 0},
         QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC)},
        {"zero (no time)", {}, QDateTime()},
        {"before file times", {1600, 12, 0, 31, 0, 0, 0, 0}, QDateTime()},
        {"February 30", {2025, 2, 0, 30, 0, 0, 0, 0}, QDateTime()},
        {"month 13", {2025, 13, 0, 1, 0, 0, 0, 0}, QDateTime()},
        {"hour 24", {2025, 1, 0, 1, 24, 0, 0, 0}, QDateTime()},
        {"1000 ms", {2025, 1, 0, 1, 0, 0, 0, 1000}, QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime out = folder.dm().ToDateTime(c.in);
        EXPECT_EQ(out.isValid(), c.utc.isValid());
        if (c.utc.isValid()) {
            EXPECT_EQ(out.timeSpec(), Qt::LocalTime);
            // Compared in UTC, so the result does not depend on the time zone of the machine.
            EXPECT_EQ(out.toUTC(), c.utc);
        }
    }
}

} // namespace
