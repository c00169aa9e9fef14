/*
 * Feeds DataFolderChoice::choose a table of made-up surroundings and checks the folder it picks or
 * the error it gives. The working directory, the environment values and the test for a file all
 * travel inside a DataFolderRequest, so the expected results do not depend on the machine. Each
 * row becomes one request, whose exists callback looks only at the paths of that row.
 */
#include "platform/DataFolderChoice.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using Kind = DataFolderRequest::Kind;

// One made-up machine and the folder expected on it. An empty string stands for a value that is
// not there, such as a missing HOME; a null pointer has a meaning only in the folder field.
struct Case {
    const char* what;
    Kind kind;
    const char* given;
    const char* cwd;
    // Paths are compared letter for letter, so a file is found only when it is asked for in
    // exactly this spelling.
    QSet<QString> files; // what exists on the "disk"
    const char* xdgDataHome;
    const char* home;
    const char* folder; // nullptr: an error is expected
};

QString s(const char* text) {
    return QString::fromUtf8(text);
}

TEST(DataFolderChoice, FollowsTheArgumentThenTheOldFolderThenTheUserDataFolder) {
    const QSet<QString> none;
    // With "/old/HM.db3" present and cwd "/old", the answer is "/old" although "/xdg" is set; with
    // only notes.txt and a bare Varov entry there, it is "/xdg/bookcheck". The row with an empty
    // working directory lists both "/HM.db3" and "HM.db3", so a path built from the empty name in
    // either way would hit a file and show up as a wrong folder.
    const Case cases[] = {
        {"an absolute folder is taken as it stands", Kind::Given, "/srv/library/", "/home/u", none,
         "", "/home/u", "/srv/library"},
        {"a relative folder is under the working directory", Kind::Given, "run", "/home/u/repo",
         none, "", "/home/u", "/home/u/repo/run"},
        {"a relative folder is made clean", Kind::Given, "../x/./y", "/home/u/repo", none, "",
         "/home/u", "/home/u/x/y"},
        {"an argument wins over settings in the working directory",
         Kind::Given,
         "/d",
         "/home/u",
         {s("/home/u/HM.db3")},
         "",
         "/home/u",
         "/d"},
        {"an empty argument is refused", Kind::Given, "", "/home/u", none, "", "/home/u", nullptr},
        {"a relative argument needs a working directory", Kind::Given, "run", "", none, "",
         "/home/u", nullptr},
        {"settings in the working directory keep the old folder",
         Kind::Automatic,
         "",
         "/old",
         {s("/old/HM.db3")},
         "/xdg",
         "/home/u",
         "/old"},
        {"a check list in the working directory keeps the old folder",
         Kind::Automatic,
         "",
         "/old",
         {s("/old/chkData.db3")},
         "/xdg",
         "/home/u",
         "/old"},
        {"a library database in the working directory keeps the old folder",
         Kind::Automatic,
         "",
         "/old",
         {s("/old/Varov/VelNdata.db3")},
         "/xdg",
         "/home/u",
         "/old"},
        {"other files do not make a data folder",
         Kind::Automatic,
         "",
         "/home/u",
         {s("/home/u/notes.txt"), s("/home/u/Varov")},
         "/xdg",
         "/home/u",
         "/xdg/bookcheck"},
        {"without XDG_DATA_HOME the folder is under ~/.local/share", Kind::Automatic, "", "/home/u",
         none, "", "/home/u", "/home/u/.local/share/bookcheck"},
        {"a relative XDG_DATA_HOME is ignored", Kind::Automatic, "", "/home/u", none, "data",
         "/home/u", "/home/u/.local/share/bookcheck"},
        {"a trailing slash of XDG_DATA_HOME is dropped", Kind::Automatic, "", "/home/u", none,
         "/xdg/", "/home/u", "/xdg/bookcheck"},
        {"an unreadable working directory falls back to the user folder",
         Kind::Automatic,
         "",
         "",
         {s("/HM.db3"), s("HM.db3")},
         "",
         "/home/u",
         "/home/u/.local/share/bookcheck"},
        {"--data-home ignores settings in the working directory",
         Kind::DataHome,
         "",
         "/old",
         {s("/old/HM.db3")},
         "",
         "/home/u",
         "/home/u/.local/share/bookcheck"},
        {"without HOME nor XDG_DATA_HOME there is no user folder", Kind::Automatic, "", "/tmp",
         none, "", "", nullptr},
        {"a relative HOME is no user folder", Kind::DataHome, "", "/tmp", none, "", "u", nullptr},
    };
    for (const Case& c : cases) {
        DataFolderRequest r;
        r.kind = c.kind;
        r.given = s(c.given);
        r.cwd = s(c.cwd);
        r.xdgDataHome = s(c.xdgDataHome);
        r.home = s(c.home);
        // The callback refers to the row itself, so the request must not outlive this turn of the
        // loop.
        r.exists = [&c](const QString& path) { return c.files.contains(path); };
        const DataFolderChoice choice = DataFolderChoice::choose(r);
        if (c.folder) {
            EXPECT_TRUE(choice.ok()) << c.what << ": " << choice.error.toStdString();
            EXPECT_EQ(choice.folder.toStdString(), c.folder) << c.what;
        } else {
            // A refusal must also leave the folder empty, so that no half-made path can be used by
            // mistake.
            EXPECT_FALSE(choice.ok()) << c.what << " gave " << choice.folder.toStdString();
            EXPECT_TRUE(choice.folder.isEmpty()) << c.what;
        }
    }
}

} // namespace
