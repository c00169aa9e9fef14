// The real program's start: the command line and the data folder, before any window.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace Qt::Literals::StringLiterals;

// An exitCode of -1 stands for a program that did not end normally, so a crash cannot match an
// expected code of 0, 1 or 2.
struct Ended {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives each test its own temporary folder with an empty home and a separate working directory, so
// a test can tell which of them the program used. The environment is a copy handed to the child
// process; the test process keeps its own.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // A value inherited from the user's session would lead the program out of the temporary
        // folder.
        env.remove(u"XDG_DATA_HOME"_s);
        env.insert(u"HOME"_s, path(u"home"_s));
        QDir().mkpath(path(u"home"_s));
        QDir().mkpath(path(u"work"_s));
    }

    QString path(const QString& name) const { return tmp.path() + u'/' + name; }

    // Takes env as it is at this moment, so a test has to change variables before it calls run or
    // settingsFolder.
    void prepare(QProcess& p, const QStringList& args) const {
        p.setProgram(QString::fromUtf8(BOOKCHECK_BINARY));
        p.setArguments(args);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(path(u"work"_s));
    }

    // Runs the program to its end; it must end by itself.
    Ended run(const QStringList& args) const {
        QProcess p;
        prepare(p, args);
        p.start();
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(u' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Starts the program with its window offscreen and says in which of the candidates it
    // created HM.db3, the first file the data module writes into its folder.
    std::string settingsFolder(const QStringList& args, const QStringList& candidates) {
        // A test calls this several times with the same candidates; a file left by an earlier run
        // would be taken for this run's.
        for (const QString& c : candidates)
            QFile::remove(c + u"/HM.db3");
        // Stays in env for the later starts of the same test.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess p;
        prepare(p, args);
        p.start();
        EXPECT_TRUE(p.waitForStarted());
        QString found;
        // The program keeps running once its window is up, so the appearance of the file is the
        // signal, not the program's end. Without one the result is an empty string, which equals
        // no expected folder.
        for (QDeadlineTimer deadline(60000); found.isEmpty() && !deadline.hasExpired();) {
            for (const QString& c : candidates)
                if (QFileInfo::exists(c + u"/HM.db3"))
                    found = c;
            if (p.state() == QProcess::NotRunning)
                break;
            QThread::msleep(20);
        }
        // The window would stay open otherwise. Waiting for the end keeps this run from writing
        // into the folders while the next one starts.
        p.kill();
        p.waitForFinished();
        return found.toStdString();
    }

    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(ProgramStart, HelpAndVersionAnswerWithoutADisplay) {
    // QT_QPA_PLATFORM goes as well, so that an inherited offscreen setting cannot stand in for the
    // missing display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const Ended version = run({u"--version"_s});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.toStdString(), "bookcheck " BOOKCHECK_EXPECTED_VERSION "\n");
    const Ended help = run({u"--help"_s});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(u"使い方: bookcheck [DATA_FOLDER]"_s))
        << help.out.toStdString();
    // Neither answer may create a data folder on the way.
    EXPECT_TRUE(QDir(path(u"home"_s)).isEmpty());
}

TEST_F(ProgramStart, RefusesAWrongCommandLineOrAFolderItCannotMake) {
    // Code 2 is for a wrong command line, code 1 below for a folder that cannot be made.
    const Ended wrong = run({u"--hepl"_s});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(u"知らないオプションです: --hepl"_s)) << wrong.err.toStdString();

    // A plain file stands where a parent folder would be needed. Creating a folder below it fails
    // for every user, whereas missing permissions would not stop root.
    QFile file(path(u"file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folder = path(u"file/data"_s);
    const Ended blocked = run({folder});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains(u"データフォルダ「"_s % folder % u"」を作れません"_s))
        << blocked.err.toStdString();
    EXPECT_TRUE(blocked.out.isEmpty());
}

TEST_F(ProgramStart, TheDataModuleStartsInTheChosenFolder) {
    const QString given = path(u"new/library"_s);
    const QString xdg = path(u"xdg/bookcheck"_s);
    const QString user = path(u"home/.local/share/bookcheck"_s);
    const QString work = path(u"work"_s);
    // Each start watches all four places, so a file in the wrong one comes back as a differing
    // path instead of a timeout.
    const QStringList all{given, xdg, user, work};

    EXPECT_EQ(settingsFolder({given}, all), given.toStdString()) << "a missing folder is made";
    EXPECT_EQ(settingsFolder({}, all), user.toStdString())
        << "a fresh working directory is not used";
    // Remains set to the end of the test, so the last start also shows that a library in the
    // working directory goes before the folder named here.
    env.insert(u"XDG_DATA_HOME"_s, path(u"xdg"_s));
    EXPECT_EQ(settingsFolder({u"--data-home"_s}, all), xdg.toStdString());

    // Started the old way from a folder holding the library database (any case of its name).
    QDir().mkpath(work + u"/varov"_s);
    // The file stays empty: its place and name are enough to choose the folder.
    QFile(work + u"/varov/VELNDATA.db3"_s).open(QIODevice::WriteOnly);
    EXPECT_EQ(settingsFolder({}, all), work.toStdString());
}

TEST_F(ProgramStart, FoldersItMakesAndTheSettingsFileAreForTheOwnerOnly) {
    // They come to hold the server's password and the scans.
    const QString given = path(u"made/library"_s);
    // An assertion, because the permissions below mean nothing when the program did not make the
    // folder.
    ASSERT_EQ(settingsFolder({given}, {given}), given.toStdString());
    // The parent folder is new too and must be as closed as the data folder. Qt reports the
    // owner's rights a second time as those of the current user, hence both sets of flags;
    // comparing for equality makes any right of group or others fail.
    for (const QString& folder : {given, path(u"made"_s)})
        EXPECT_EQ(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadUser |
                                                       QFile::WriteUser | QFile::ExeUser)
            << folder.toStdString();
    EXPECT_EQ(QFileInfo(given + u"/HM.db3"_s).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace
