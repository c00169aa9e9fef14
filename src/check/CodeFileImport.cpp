#include "check/CodeFileImport.h"

#include "check/CheckList.h"
#include "platform/UserInteraction.h"

#include <QFileInfo>

namespace {

QString lineList(const std::vector<int>& lines, int listed) {
    QStringList out;
    for (size_t i = 0; i < lines.size() && int(i) < listed; ++i)
        out << QStringLiteral("%1行目").arg(lines[i]);
    QString text = out.join(u'、');
    if (int(lines.size()) > listed)
        text += QStringLiteral(" ほか %1 行").arg(lines.size() - size_t(listed));
    return text;
}

} // namespace

CodeFileImport CodeFileImport::run(CheckList& list, const QString& fileName,
                                   const std::function<void(qsizetype, qsizetype)>& progress) {
    CodeFileImport out;
    out.fileName = fileName;
    const CodeFile file = CodeFile::read(fileName);
    out.notCodes = file.notCodes;
    if (file.codes.empty())
        return out;
    QStringList codes;
    codes.reserve(qsizetype(file.codes.size()));
    for (const CodeFile::Line& l : file.codes)
        codes << l.code;
    const qsizetype total = codes.size();
    const std::vector<ScanOutcome> outcomes = list.scanAll(codes, [&](qsizetype done) {
        if (progress)
            progress(done, total);
    });
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const ScanOutcome& o = outcomes[i];
        if (o.check == ScanOutcome::Check::Unknown)
            out.unknown.emplace_back(o.digits, file.codes[i].line);
        if (o.isbn)
            out.isbnLines.push_back(file.codes[i].line);
    }
    out.recorded = qsizetype(outcomes.size());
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
    const bool problems = !unknown.empty() || !notCodes.empty() || !isbnLines.empty();
    ui().inform(summary(),
                problems ? UserInteraction::Icon::Warning : UserInteraction::Icon::Information);
}
