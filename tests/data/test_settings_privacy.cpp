// HM.db3 holds the server's password in clear (the family's layout): it is for its owner only,
// an older one readable by others is tightened once with a word to the user, and a process
// that read the password makes no core dump.
#include "DataFolder.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& file) {
    struct stat st {};
    EXPECT_EQ(stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
    return st.st_mode & 07777;
}

TEST(SettingsPrivacy, APasswordInTheSettingsFileKeepsItAndTheProcessPrivate) {
    ScriptedInteraction user;
    DataFolder folder;
    const QString hm = folder.file(QStringLiteral("HM.db3"));
    EXPECT_EQ(modeOf(hm), 0600u) << "made for the owner only";

    // An older file, readable by all, without a password: nothing to say.
    createSettingsDatabase(hm);
    ASSERT_EQ(chmod(QFile::encodeName(hm).constData(), 0644), 0);
    folder.restartModule();
    EXPECT_EQ(modeOf(hm), 0644u);
    EXPECT_TRUE(user.shown.empty());

    // With a password: tightened, and said once.
    folder.dm().FDConnectionHM.execute(
        QStringLiteral("INSERT INTO head(PM2, UserPW) VALUES (2, 'secret')"));
    folder.restartModule();
    EXPECT_EQ(modeOf(hm), 0600u);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_TRUE(
        user.shown[0].text.contains(QStringLiteral("ほかのユーザーが読めないようにしました")))
        << user.shown[0].text.toStdString();
    EXPECT_FALSE(user.shown[0].text.contains(QStringLiteral("secret")));
    folder.restartModule();
    EXPECT_EQ(user.shown.size(), 1u);

    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
