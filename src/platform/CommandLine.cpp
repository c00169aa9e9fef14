/*
 * Sorts the arguments in one pass from left to right into a data folder, the program's own options
 * and Qt's options, and supplies the help and version texts. The first mistake ends the pass with
 * a Japanese message. The folder is recorded as typed, without a look at the disk.
 */
#include "platform/CommandLine.h"

namespace {

using Kind = DataFolderRequest::Kind;

// Options the application object takes from the command line itself, with one or two dashes.
const QStringList& qtOptionsWithValue() {
    // Stored without dashes, as qtOptionName strips them before the lookup. A value-taking option
    // listed among the flags instead would have its value read as the data folder.
    static const QStringList names{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet")};
    return names;
}

const QStringList& qtFlags() {
    static const QStringList names{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                   QStringLiteral("sync"),    QStringLiteral("qmljsdebugger")};
    return names;
}

// The name of a Qt option without its dashes and value, or empty when `arg` is none of Qt's.
QString qtOptionName(const QString& arg) {
    // Cuts the dashes, then everything from the first '=': "--style=fusion" becomes
    // "style=fusion", then "style".
    QString name = arg.mid(arg.startsWith(u"--") ? 2 : 1);
    if (const qsizetype eq = name.indexOf(u'='); eq >= 0)
        name.truncate(eq); // -style=fusion
    return qtOptionsWithValue().contains(name) || qtFlags().contains(name) ? name : QString();
}

CommandLine fail(const QString& error) {
    // Starts from a fresh object, so a folder or flag collected before the mistake is not passed
    // on.
    CommandLine c;
    c.action = CommandLine::Action::Fail;
    c.error = error;
    return c;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& args) {
    CommandLine c;
    bool optionsEnded = false;
    bool haveFolder = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" counts as a folder name, as does whatever follows "--", so "-- -books" names
        // the folder "-books".
        const bool option = !optionsEnded && arg.startsWith(u'-') && arg != u"-";
        if (!option) {
            // Catches a folder that comes second, after another folder or --data-home; the reverse
            // order is caught in the --data-home branch.
            if (haveFolder || c.folderKind == Kind::DataHome)
                return fail(QStringLiteral("データフォルダは一つだけ指定してください: ") + arg);
            haveFolder = true;
            c.folderKind = Kind::Given;
            c.folder = arg;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"-h" || arg == u"--help") {
            // Returns at once, so later arguments go unchecked, while a mistake before this one
            // has already failed.
            c.action = Action::Help;
            return c;
        } else if (arg == u"--version") {
            c.action = Action::Version;
            return c;
        } else if (arg == u"--publish-library") {
            c.publishLibrary = true;
        } else if (arg == u"--data-home") {
            if (haveFolder)
                return fail(QStringLiteral("--data-home とデータフォルダは一緒に指定できません。"));
            c.folderKind = Kind::DataHome;
        } else if (const QString qt = qtOptionName(arg); !qt.isEmpty()) {
            // "-style fusion" is two arguments, so the value is skipped here; "-style=fusion" is
            // one. If the option comes last, i just moves past the end and the loop stops.
            if (qtOptionsWithValue().contains(qt) && !arg.contains(u'='))
                ++i;
        } else {
            return fail(QStringLiteral("知らないオプションです: ") + arg);
        }
    }
    return c;
}

QString CommandLine::helpText() {
    return QStringLiteral(
        "使い方: bookcheck [DATA_FOLDER]\n"
        "        bookcheck --data-home\n"
        "        bookcheck --publish-library [DATA_FOLDER | --data-home]\n"
        "学校図書館の蔵書点検をします。\n"
        "\n"
        "  DATA_FOLDER   このフォルダをデータフォルダにします (無ければ作ります)。\n"
        "  --data-home   $XDG_DATA_HOME/bookcheck (XDG_DATA_HOME が無ければ\n"
        "                ~/.local/share/bookcheck) をデータフォルダにします。\n"
        "  --publish-library\n"
        "                データフォルダの図書データ (Varov/VelNdata.db3) を、HM.db3 に\n"
        "                設定されたサーバーへ送って終わります (画面は開きません)。\n"
        "                終了コード: 0 送信済み、1 送れなかった、2 コマンドラインの誤り。\n"
        "  -h, --help    この説明を表示して終わります。\n"
        "  --version     版を表示して終わります。\n"
        "\n"
        "引数が無いときは、作業フォルダに HM.db3、chkData.db3 または Varov/VelNdata.db3 が\n"
        "あれば作業フォルダを、無ければ --data-home のフォルダをデータフォルダにします。\n"
        "データフォルダには HM.db3 (設定)、chkData.db3 (点検データ)、Varov/VelNdata.db3\n"
        "(図書館のデータベース) が置かれます。\n");
}

QString CommandLine::versionText() {
    return QStringLiteral("bookcheck " BOOKCHECK_VERSION "\n");
}
