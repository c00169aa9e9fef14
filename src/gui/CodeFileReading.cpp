#include "gui/CodeFileReading.h"

#include "check/CheckList.h"
#include "check/CodeFileImport.h"
#include "gui/WaitCursor.h"
#include "platform/OffThread.h"
#include "platform/UserInteraction.h"

#include <QApplication>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

void ReadCodeFileInto(CheckList& list, QWidget* parent, const QString& fileName) {
    // Read, checked and held against the library on another thread, the window painted; a
    // file that is no reader's is refused before anything is asked or recorded.
    const std::shared_ptr<const LibraryIndex> library = list.library();
    CodeFileImport file = [&] {
        const WaitCursor wait;
        return OffThread([fileName, library] { return CodeFileImport::check(fileName, library); });
    }();
    if (!file.file.codes.empty() &&
        ui().ask(file.question(), UserInteraction::Icon::Question,
                 UserInteraction::Buttons::YesNoDefaultNo) != UserInteraction::Answer::Yes)
        return; // いいえ, or Enter: nothing recorded
    {
        const WaitCursor wait;
        QProgressDialog progress(QStringLiteral("ファイルから読み込んでいます…"), QString(), 0, 100,
                                 parent);
        progress.setObjectName(QStringLiteral("CodeFileProgress"));
        progress.setWindowTitle(QStringLiteral("ファイルから読み込み"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(400); // a short file shows no bar at all
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        file.record(list, [&](qsizetype n, qsizetype total) {
            progress.setMaximum(int(total));
            progress.setValue(int(n));
        });
    }
    file.report();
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
