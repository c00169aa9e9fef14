/*
 * Walks a path from left to right and makes each missing directory, parents first because mkdir
 * makes a single level.
 */
#include "util/PathDirs.h"

#include "platform/WinPath.h"

#include <QDir>
#include <QFileInfo>

bool CreatePathDirectories(const QString& path) {
    const QString mountRoot = winpath::mountRootOf(path);
    if (!mountRoot.isEmpty() && !path.startsWith(QStringLiteral("\\\\")))
        QDir().mkpath(mountRoot);

    bool created = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != u'\\' && path[i] != u'/')
            continue;
        QString local = winpath::resolve(path.left(i + 1));
        // The closing slash makes the prefix test below compare whole names: without it "/a/b"
        // would pass as a parent of "/a/bc".
        if (!local.endsWith(u'/'))
            local += u'/';
        // The mount root and everything above it is not ours to make.
        if (!mountRoot.isEmpty() && mountRoot.startsWith(local))
            continue;
        if (QFileInfo::exists(local))
            continue;
        if (QDir().mkdir(local))
            created = true;
    }
    return created;
}
