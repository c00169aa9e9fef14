/*
 * Takes a reader's file through two stages that share one object: check() fills the parsed file
 * and the advance count of unknown numbers, and record() hands the parsed codes to the check list
 * and sorts the outcomes into the lists that summary() prints. question() reads only what check()
 * left, so it can be asked before anything is written. summary() and report() draw on the results
 * of record() and are meant to follow it.
 */
#include "check/CodeFileImport.h"

#include "check/CheckList.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "platform/UserInteraction.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Names at most `listed` lines and counts the rest: 103 lines with a limit of 100 give 100 names
// and then 「ほか 3 行」.
QString lineList(const std::vector<int>& lines, int listed) {
    QStringList out;
    for (size_t i = 0; i < lines.size() && int(i) < listed; ++i)
        out << QStringLiteral("%1行目").arg(lines[i]);
    QString text = out.join(u'、');
    // The subtraction is unsigned, so it may only run once the size is known to exceed the limit.
    if (int(lines.size()) > listed)
        text += QStringLiteral(" ほか %1 行").arg(lines.size() - size_t(listed));
    return text;
}

} // namespace

CodeFileImport CodeFileImport::check(const QString& fileName,
                                     std::shared_ptr<const LibraryIndex> library) {
    CodeFileImport out;
    out.fileName = fileName;
    out.file = CodeFile::read(fileName);
    // unknownFound stays empty here, which question() words differently from a count of 0.
    if (!library || out.file.codes.empty())
        return out;
    // The number as a typed scan's lookup converts it.
    qsizetype unknown = 0;
    // Counts lines, not distinct numbers: an unknown number scanned twice adds 2. Digits too long
    // for 64 bits convert to 0 and are looked up as 0.
    for (const CodeFile::Line& l : out.file.codes)
        unknown += !library->find(l.digits.toLongLong());
    out.unknownFound = unknown;
    return out;
}

QString CodeFileImport::question() const {
    QStringList lines;
    lines << QStringLiteral("ファイル「%1」").arg(QFileInfo(fileName).fileName());
    lines << QStringLiteral("%1 件のコードを記録します。%2、コードでない行 %3 行")
                 .arg(file.codes.size())
                 .arg(unknownFound ? QStringLiteral("登録外 %1 件").arg(*unknownFound)
                                   : QStringLiteral("登録外かどうかは図書データを読めないため"
                                                    "確かめていません"))
                 .arg(file.notCodes.size());
    const auto isbns = std::count_if(file.codes.begin(), file.codes.end(),
                                     [](const CodeFile::Line& l) { return l.isbn; });
    if (isbns > 0)
        lines << QStringLiteral("（ISBNのバーコード %1 件は下9桁の番号で記録します）").arg(isbns);
    lines << QString() << QStringLiteral("記録しますか？");
    return lines.join(QStringLiteral("\r\n"));
}

// Meant to run once per object: unknown and isbnLines are appended to, so a second call would list
// their entries twice.
void CodeFileImport::record(CheckList& list,
                            const std::function<void(qsizetype, qsizetype)>& progress) {
    // Copied before the early return, so that summary() can still name these lines when the file
    // holds no code.
    notCodes = file.notCodes;
    if (file.codes.empty())
        return;
    QStringList codes;
    std::vector<qint64> times;
    codes.reserve(qsizetype(file.codes.size()));
    times.reserve(file.codes.size());
    for (const CodeFile::Line& l : file.codes) {
        codes << l.code;
        times.push_back(l.at);
    }
    const qsizetype total = codes.size();
    // Each file is the walk of the reader that wrote it, apart from the desk's.
    const QByteArray walker = "file " + QFileInfo(fileName).fileName().toUtf8();
    // The raw codes are passed, not the digits already parsed; codes and times run in parallel,
    // one entry each per line.
    const std::vector<ScanOutcome> outcomes = list.scanAll(
        codes,
        [&](qsizetype done) {
            // The default progress is an empty function, and calling one throws.
            if (progress)
                progress(done, total);
        },
        times, walker);
    // Outcome i is matched to code i by position alone, so this relies on scanAll() answering in
    // the order the codes were given.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const ScanOutcome& o = outcomes[i];
        if (o.check == ScanOutcome::Check::Unknown)
            unknown.emplace_back(o.digits, file.codes[i].line);
        if (o.isbn)
            isbnLines.push_back(file.codes[i].line);
    }
    // Set last: if scanAll() throws, recorded stays 0.
    recorded = qsizetype(outcomes.size());
}

CodeFileImport CodeFileImport::run(CheckList& list, const QString& fileName,
                                   const std::function<void(qsizetype, qsizetype)>& progress) {
    // Without a library nothing is counted in advance; the unknown numbers in the summary come
    // from the scan outcomes instead.
    CodeFileImport out = check(fileName, nullptr);
    out.record(list, progress);
    return out;
}

QString CodeFileImport::summary() const {
    const QString name = QFileInfo(fileName).fileName();
    QStringList lines;
    if (recorded == 0)
        lines << QStringLiteral(
                     "ファイル「%1」に読み込めるコードがありません。何も記録していません。")
                     .arg(name);
    else
        lines << QStringLiteral("ファイル「%1」から %2 件を記録しました。").arg(name).arg(recorded);
    if (!unknown.empty()) {
        lines << QString() << QStringLiteral("登録外 %1 件（番号：行）").arg(unknown.size());
        // With 130 unknown numbers, 100 get a line of their own and the next line counts the other
        // 30.
        for (size_t i = 0; i < unknown.size() && int(i) < Listed; ++i)
            lines << QStringLiteral("　%1：%2行目").arg(unknown[i].first).arg(unknown[i].second);
        if (int(unknown.size()) > Listed)
            lines << QStringLiteral("　ほか %1 件").arg(unknown.size() - size_t(Listed));
        lines << QStringLiteral("この番号をメモして後で確認してください。");
    }
    if (!notCodes.empty())
        lines << QString()
              << QStringLiteral("コードでない行 %1 件：%2")
                     .arg(notCodes.size())
                     .arg(lineList(notCodes, Listed));
    if (!isbnLines.empty())
        lines << QString()
              << QStringLiteral("ISBNのバーコード %1 件（下9桁の番号で記録）：%2")
                     .arg(isbnLines.size())
                     .arg(lineList(isbnLines, Listed));
    return lines.join(QStringLiteral("\r\n"));
}

void CodeFileImport::report() const {
    // ISBN lines raise the warning icon too, although they were recorded, because the number kept
    // is only part of the barcode.
    const bool problems = !unknown.empty() || !notCodes.empty() || !isbnLines.empty();
    ui().inform(summary(),
                problems ? UserInteraction::Icon::Warning : UserInteraction::Icon::Information);
}
