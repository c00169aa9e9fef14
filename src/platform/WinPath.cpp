/*
 * Translates Windows file names to local paths in two stages. The first is pure text work: drive
 * letters and UNC shares are placed under one root folder and backslashes are turned round. The
 * second looks at the disk and corrects the case of each component that exists. The root is
 * shared, unguarded state of the process, so it should be set before other threads translate
 * names.
 */
#include "platform/WinPath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace winpath {
namespace {

QString g_root;

QString rootWithSlash() {
    // With no root set, the current directory is read on each call, so results follow a later
    // change of directory.
    QString root = g_root.isEmpty() ? QDir::currentPath() : g_root;
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

bool isDriveName(const QString& s) {
    // A letter and colon must stand alone or be followed by a slash, so "C:data" is no drive name
    // and is left as it stands. The limit of 128 keeps out non-ASCII letters.
    return s.size() >= 2 && s[1] == u':' && s[0].isLetter() && s[0].unicode() < 128 &&
           (s.size() == 2 || s[2] == u'\\' || s[2] == u'/');
}

bool isUncName(const QString& s) {
    return s.startsWith(QStringLiteral("\\\\"));
}

} // namespace

void setWindowsRoot(const QString& root) {
    g_root = root;
}

QString windowsRoot() {
    return rootWithSlash();
}

QString toLocal(const QString& name) {
    if (isDriveName(name)) {
        QString rest = name.mid(2);
        rest.replace(u'\\', u'/');
        // C:\Data\a.db leaves "Data/a.db" here and ends as <root>/drive_c/Data/a.db.
        if (rest.startsWith(u'/'))
            rest.remove(0, 1);
        return rootWithSlash() + QStringLiteral("drive_") + name[0].toLower() + u'/' + rest;
    }
    if (isUncName(name)) {
        QString rest = name.mid(2);
        rest.replace(u'\\', u'/');
        return rootWithSlash() + QStringLiteral("unc/") + rest;
    }
    QString local = name;
    local.replace(u'\\', u'/');
    return local;
}

QString mountRootOf(const QString& name) {
    if (isDriveName(name))
        return rootWithSlash() + QStringLiteral("drive_") + name[0].toLower() + u'/';
    if (isUncName(name)) {
        // \\server\share\ is the root; below it folders may be made.
        const QStringList parts = name.mid(2).split(u'\\');
        // \\srv\share\x splits into srv, share and x, giving <root>/unc/srv/share/.
        if (parts.size() >= 2)
            return rootWithSlash() + QStringLiteral("unc/") + parts[0] + u'/' + parts[1] + u'/';
        return rootWithSlash() + QStringLiteral("unc/");
    }
    return QString();
}

QString resolve(const QString& name) {
    const QString local = toLocal(name);
    // An exact match wins at once, which spares the folder listings below.
    if (local.isEmpty() || QFileInfo::exists(local))
        return local;

    // Splitting drops empty parts, so a leading and a trailing slash are remembered here and put
    // back later.
    const bool absolute = local.startsWith(u'/');
    const bool trailingSlash = local.endsWith(u'/');
    const QStringList parts = local.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    // After the first missing component the rest keeps the caller's spelling, so a name for a new
    // file still lands in the existing folder.
    bool matching = true; // stop searching once a component is missing
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (matching) {
            const QString exact = current + part;
            if (!QFileInfo::exists(exact)) {
                // A relative name starts with an empty path, which means listing the current
                // directory.
                const QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
                const QStringList entries =
                    dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                QString found;
                for (const QString& entry : entries) {
                    // If several entries differ only in case, the first one listed is taken.
                    if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                        found = entry;
                        break;
                    }
                }
                if (found.isEmpty())
                    matching = false;
                else
                    part = found;
            }
        }
        current += part;
        if (i + 1 < parts.size())
            current += u'/';
    }
    if (trailingSlash && !current.endsWith(u'/'))
        current += u'/';
    return current;
}

} // namespace winpath
