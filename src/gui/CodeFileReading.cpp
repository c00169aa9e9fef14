#include "gui/CodeFileReading.h"

#include "check/CodeFileImport.h"
#include "platform/UserInteraction.h"

#include <QApplication>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

void ReadCodeFileInto(CheckList& list, QWidget* parent, const QString& fileName) {
    QProgressDialog progress(QStringLiteral("ファイルから読み込んでいます…"), QString(), 0, 100,
                             parent);
    progress.setObjectName(QStringLiteral("CodeFileProgress"));
    progress.setWindowTitle(QStringLiteral("ファイルから読み込み"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400); // a short file shows no bar at all
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CodeFileImport done;
    try {
        done = CodeFileImport::run(list, fileName, [&](qsizetype n, qsizetype total) {
            progress.setMaximum(int(total));
            progress.setValue(int(n));
        });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    progress.close();
    done.report();
}

void ChooseAndReadCodeFile(CheckList& list, QWidget* parent) {
    const QString name = ui().chooseOpenFile(
        {QStringLiteral("読み取り機のファイル|*.TXT;*.CSV;*.DAT|すべてのファイル|*"),
         QStringLiteral("txt"), QString()});
    if (!name.isEmpty())
        ReadCodeFileInto(list, parent, name);
}

QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}
