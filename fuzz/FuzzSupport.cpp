/*
 * Gives the fuzz targets one process-wide environment, built lazily through function-local
 * statics. The first call to dataModule or dataFolder creates the temporary folder, makes it
 * current, installs the silent interaction and then constructs the data module; later calls reuse
 * them, so state carries over between inputs.
 */
#include "FuzzSupport.h"

#include "data/TDM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

QuietInteraction::Answer QuietInteraction::ask(const QString&, Icon, Buttons) {
    ++messages;
    return Answer::No;
}

void QuietInteraction::inform(const QString&, Icon, const QString&) {
    ++messages;
}

void QuietInteraction::showError(const QString&) {
    ++messages;
}

QString QuietInteraction::alertCapturingTypeAhead(const QString&) {
    ++messages;
    return QString();
}

namespace fuzz {

QuietInteraction& quiet() {
    static QuietInteraction* instance = [] {
        static QuietInteraction q;
        setUserInteraction(&q);
        return &q;
    }();
    return *instance;
}

namespace {
// Members are destroyed in reverse order, so the data module goes before the folder holding its
// files is removed.
struct Folder {
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    Folder() {
        if (!dir.isValid())
            fail("cannot create a temporary folder");
        QDir::setCurrent(dir.path());
        // Must precede the TDM constructor, so that a message raised there is already counted
        // instead of shown.
        quiet();
        dm = std::make_unique<TDM>();
        DM = dm.get();
    }
};

Folder& folder() {
    static Folder f;
    return f;
}
} // namespace

TDM& dataModule() {
    return *folder().dm;
}

QString dataFolder() {
    return folder().dir.path() + u'/';
}

QString script(const QString& name) {
    QFile f(QStringLiteral(BOOKCHECK_SOURCE_DIR "/scripts/") + name);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read a schema script", f.fileName());
    return QString::fromUtf8(f.readAll());
}

QString utf8(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString utf16(const uint8_t* data, size_t size) {
    QString s;
    s.reserve(qsizetype(size / 2));
    // Testing i + 1 keeps the pair read in bounds and drops an odd last byte; bytes 41 30 give
    // U+3041.
    for (size_t i = 0; i + 1 < size; i += 2)
        s += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return s;
}

void fail(const char* what, const QString& detail) {
    QString shown;
    for (const QChar c : detail)
        shown += (c.unicode() < 0x20 || c.isSurrogate())
                     ? QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'))
                     : QString(c);
    std::fprintf(stderr, "property failed: %s\n%s\n", what, shown.toUtf8().constData());
    std::abort();
}

} // namespace fuzz
