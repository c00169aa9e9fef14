/*
 * Picks the data folder from a filled-in request and returns either a cleaned path or a Japanese
 * error. An explicit folder is resolved against the working directory; without one, a working
 * directory holding a marker file wins over the user's data home. The disk is consulted only
 * through the request's callback.
 */
#include "platform/DataFolderChoice.h"

#include <QDir>
#include <QStringList>

namespace {

DataFolderChoice chosen(const QString& folder) {
    return {QDir::cleanPath(folder), {}};
}

DataFolderChoice failed(const QString& error) {
    return {{}, error};
}

// Relative values are ignored, as the XDG base directory rules ask.
DataFolderChoice dataHome(const DataFolderRequest& r) {
    // An empty value is not absolute either, so an unset variable falls through to the home
    // directory.
    if (QDir::isAbsolutePath(r.xdgDataHome))
        return chosen(r.xdgDataHome + u"/bookcheck");
    if (QDir::isAbsolutePath(r.home))
        return chosen(r.home + u"/.local/share/bookcheck");
    return failed(
        QStringLiteral("データフォルダを決められません。環境変数 HOME が設定されていません。"
                       "データフォルダを引数で指定してください。"));
}

bool holdsDataFiles(const DataFolderRequest& r) {
    // Without a working directory the names below would point at the root, as "/HM.db3"; calling
    // an empty std::function would throw.
    if (r.cwd.isEmpty() || !r.exists)
        return false;
    for (const QString& name : DataFolderChoice::markerFiles())
        if (r.exists(r.cwd + u'/' + name))
            return true;
    return false;
}

} // namespace

const QStringList& DataFolderChoice::markerFiles() {
    static const QStringList names{QStringLiteral("HM.db3"), QStringLiteral("chkData.db3"),
                                   QStringLiteral("Varov/VelNdata.db3")};
    return names;
}

DataFolderChoice DataFolderChoice::choose(const DataFolderRequest& r) {
    switch (r.kind) {
    case DataFolderRequest::Kind::Given:
        if (r.given.isEmpty())
            return failed(QStringLiteral("データフォルダの名前が空です。"));
        if (QDir::isAbsolutePath(r.given))
            return chosen(r.given);
        if (r.cwd.isEmpty())
            return failed(QStringLiteral("作業フォルダが分からないため、データフォルダ「") %
                          r.given % QStringLiteral("」の場所を決められません。"));
        // With "/srv/a" as working directory, "../b" becomes "/srv/a/../b" and is cleaned to
        // "/srv/b".
        return chosen(r.cwd + u'/' + r.given);
    case DataFolderRequest::Kind::DataHome:
        return dataHome(r);
    case DataFolderRequest::Kind::Automatic:
        break;
    }
    return holdsDataFiles(r) ? chosen(r.cwd) : dataHome(r);
}
