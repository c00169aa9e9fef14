/*
 * Runs argument lists through CommandLine::parse and compares the results with a table: what to
 * do, how the data folder is chosen and which folder was named. The publish switch is checked
 * apart from the table, which has no column for it.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;
using Kind = DataFolderRequest::Kind;
using namespace Qt::Literals::StringLiterals;

TEST(CommandLine, ReadsOurOptionsAndLeavesQtItsOwn) {
    // The rows pin down where an option ends and a folder begins. In "-platform offscreen /x" the
    // word "offscreen" is the value of Qt's option, so "/x" is the folder; after "--" even
    // "--help" is a folder name.
    const struct {
        QStringList args;
        Action action;
        Kind kind;
        const char* folder;
    } cases[] = {
        {{}, Action::Run, Kind::Automatic, ""},
        {{u"/srv/lib"_s}, Action::Run, Kind::Given, "/srv/lib"},
        {{u"図書室"_s}, Action::Run, Kind::Given, "図書室"},
        {{u"--data-home"_s}, Action::Run, Kind::DataHome, ""},
        {{u"--help"_s}, Action::Help, Kind::Automatic, ""},
        {{u"/x"_s, u"-h"_s}, Action::Help, Kind::Given, "/x"},
        {{u"--version"_s, u"--nonsense"_s}, Action::Version, Kind::Automatic, ""},
        {{u"--"_s, u"--help"_s}, Action::Run, Kind::Given, "--help"},
        {{u"-"_s}, Action::Run, Kind::Given, "-"},
        {{u"-platform"_s, u"offscreen"_s, u"/x"_s}, Action::Run, Kind::Given, "/x"},
        {{u"--platform"_s, u"xcb"_s, u"--data-home"_s}, Action::Run, Kind::DataHome, ""},
        {{u"-style=fusion"_s, u"-reverse"_s}, Action::Run, Kind::Automatic, ""},
        {{u"/a"_s, u"/b"_s}, Action::Fail, Kind::Given, "/a"},
        {{u"--data-home"_s, u"/a"_s}, Action::Fail, Kind::Automatic, ""},
        {{u"/a"_s, u"--data-home"_s}, Action::Fail, Kind::Automatic, ""},
        {{u"--hepl"_s}, Action::Fail, Kind::Automatic, ""},
        {{u"-x"_s}, Action::Fail, Kind::Automatic, ""},
    };
    // The switch takes no value of its own, so it may stand on either side of the folder.
    for (const auto& args : {QStringList{u"--publish-library"_s, u"/srv/lib"_s},
                             QStringList{u"/srv/lib"_s, u"--publish-library"_s}}) {
        const CommandLine line = CommandLine::parse(args);
        EXPECT_EQ(line.action, Action::Run);
        EXPECT_TRUE(line.publishLibrary);
        EXPECT_EQ(line.folder, u"/srv/lib"_s);
    }
    EXPECT_FALSE(CommandLine::parse({u"/srv/lib"_s}).publishLibrary);
    for (const auto& c : cases) {
        const CommandLine line = CommandLine::parse(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(line.action, c.action) << what;
        // A failing line owes only an error text; the kind and folder columns of its row are not
        // compared.
        if (c.action == Action::Fail) {
            EXPECT_FALSE(line.error.isEmpty()) << what;
            continue;
        }
        EXPECT_EQ(line.folderKind, c.kind) << what;
        EXPECT_EQ(line.folder.toStdString(), c.folder) << what;
    }
}

} // namespace
