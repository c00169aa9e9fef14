/*
 * Supplies Japanese for a fixed set of Qt's dialog texts from two tables filled once in the
 * constructor. A lookup tries the exact pair of context and source first, then, for print dialogs
 * only, the source alone. For anything else it returns a null string, on which Qt goes on to the
 * next translator installed.
 */
#include "gui/QtTextsFallback.h"

QtTextsFallback::QtTextsFallback(QObject* parent) : QTranslator(parent) {
    const struct {
        const char* context;
        const char* source;
        const char16_t* japanese;
    } texts[] = {
        {"QAbstractFileIconProvider", "Folder", u"フォルダー"},
        {"QAbstractFileIconProvider", "Drive", u"ドライブ"},
        {"QAbstractFileIconProvider", "File Folder", u"フォルダー"},
        {"QPrintSettingsOutput", "Pages", u"ページ指定"},
        {"QPrintSettingsOutput", "Auto", u"自動"},
        {"QPrintDialog", "Invalid Pages Definition", u"ページの指定が正しくありません"},
        {"QPrintDialog",
         "%1 does not follow the correct syntax. Please use ',' to separate ranges and pages, "
         "'-' to define ranges and make sure ranges do not intersect with each other.",
         u"%1 は正しい書き方ではありません。ページや範囲は「,」で区切り、範囲は「-」で示して、"
         u"範囲が重ならないようにしてください。"},
        {"QPrintDialog", "Duplex Settings Conflicts", u"両面印刷の設定が合いません"},
        {"QPrintDialog", "Page Setup Conflicts", u"ページ設定が合いません"},
        {"QPrintDialog", "Advanced Option Conflicts", u"詳細設定が合いません"},
        {"QPrintDialog",
         "Options 'Pages Per Sheet' and 'Page Set' cannot be used together.\nPlease turn one of "
         "those options off.",
         u"「シートごとのページ数」と「ページセット」は一緒に使えません。\nどちらかを切ってくださ"
         u"い。"},
        {"QPrintPropertiesDialog", "Advanced", u"詳細"},
        {"QPPDOptionsModel", "Advanced", u"詳細"},
        {"QPrintDialog", "Long side binding", u"長辺綴じ"},
        {"QPrintDialog", "Short side binding", u"短辺綴じ"},
        {"QPrintDialog", "Double Sided Printing", u"両面印刷"},
    };
    for (const auto& t : texts) {
        // The line break keeps context and source apart in the joined key; translate() must build
        // it the same way.
        texts_.insert(QByteArray(t.context) + '\n' + t.source, QString::fromUtf16(t.japanese));
        // Where a source occurs twice, as "Advanced" does, the later entry replaces the earlier,
        // so its translations should agree.
        anyContext_.insert(QByteArray(t.source), QString::fromUtf16(t.japanese));
    }
}

QString QtTextsFallback::translate(const char* context, const char* sourceText, const char*,
                                   int) const {
    if (!context || !sourceText)
        return QString();
    if (const auto it = texts_.constFind(QByteArray(context) + '\n' + sourceText);
        it != texts_.constEnd())
        return *it;
    // The same words in another dialog of Qt's print support mean the same there.
    const QByteArray c(context);
    // "Pages" asked for by QPrintDialog has no pair of its own and gets ページ指定 here, while "Folder"
    // from a context without such a prefix falls through. A source not in the table also gives a
    // null string.
    if (c.startsWith("QPrint") || c.startsWith("QPage") || c.startsWith("QPPD") ||
        c.startsWith("QCups") || c.startsWith("QUnixPrint"))
        return anyContext_.value(QByteArray(sourceText));
    return QString();
}
