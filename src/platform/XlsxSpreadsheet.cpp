#include "platform/XlsxSpreadsheet.h"

#include "platform/UserInteraction.h"

#include "platform/WinPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <xlsxwriter.h>

#include <algorithm>
#include <vector>

namespace {

// The widest column the spreadsheet programs accept; a wider one makes the file invalid.
constexpr double MaxColumnWidth = 255.0;
// Keeps the search for a free file name finite when a folder is full of exports.
constexpr int MaxNameAttempts = 1000;

QString lxwMessage(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

struct WorkbookDeleter {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

class XlsxSheet final : public SpreadsheetSheet {
public:
    explicit XlsxSheet(lxw_worksheet* sheet) : sheet_(sheet) {}

    void setColumnWidth(int column, double width) override {
        checkColumn(column);
        width = std::clamp(width, 0.0, MaxColumnWidth);
        const lxw_error e = worksheet_set_column(sheet_, lxw_col_t(column - 1),
                                                 lxw_col_t(column - 1), width, nullptr);
        if (e != LXW_NO_ERROR)
            throw SpreadsheetError(
                QStringLiteral("列 %1 の幅を設定できません: %2").arg(column).arg(lxwMessage(e)));
    }

    void setCell(int row, int column, const QString& text) override {
        checkColumn(column);
        if (row < 1 || row > LXW_ROW_MAX)
            throw SpreadsheetError(QStringLiteral("行 %1 はシートの範囲外です。").arg(row));
        // Written as a string, never as a formula or number, so a text that starts with "="
        // stays the text the grid showed.
        const QByteArray utf8 = text.toUtf8();
        const lxw_error e = worksheet_write_string(
            sheet_, lxw_row_t(row - 1), lxw_col_t(column - 1), utf8.constData(), nullptr);
        if (e != LXW_NO_ERROR)
            throw SpreadsheetError(QStringLiteral("セル (%1, %2) に書き込めません: %3")
                                       .arg(row)
                                       .arg(column)
                                       .arg(lxwMessage(e)));
    }

private:
    static void checkColumn(int column) {
        if (column < 1 || column > LXW_COL_MAX)
            throw SpreadsheetError(QStringLiteral("列 %1 はシートの範囲外です。").arg(column));
    }

    lxw_worksheet* sheet_;
};

struct Workbook {
    QString file; // where libxlsxwriter writes it, inside the application's temporary folder
    WorkbookPtr book;
    std::unique_ptr<XlsxSheet> sheet;
};

} // namespace

class XlsxApp final : public SpreadsheetApp {
public:
    XlsxApp(XlsxSpreadsheet& owner, QDateTime time) : owner_(owner), time_(std::move(time)) {
        if (!temp_.isValid())
            throw SpreadsheetError(
                QStringLiteral("一時フォルダを作成できません: %1").arg(temp_.errorString()));
    }

    ~XlsxApp() override {
        try {
            finish();
        } catch (...) {
            // Dropped on an error path; that error is the one the user is told about.
        }
    }

    void setVisible(bool visible) override { visible_ = visible; }

    SpreadsheetSheet& addWorkbook() override {
        Workbook w;
        w.file = temp_.filePath(QStringLiteral("book%1.xlsx").arg(books_.size() + 1));
        const QByteArray name = QFile::encodeName(w.file);
        w.book.reset(workbook_new(name.constData()));
        if (!w.book)
            throw SpreadsheetError(QStringLiteral("ブックを作成できません。"));
        lxw_worksheet* sheet = workbook_add_worksheet(w.book.get(), nullptr);
        if (!sheet)
            throw SpreadsheetError(QStringLiteral("シートを作成できません。"));
        w.sheet = std::make_unique<XlsxSheet>(sheet);
        books_.push_back(std::move(w));
        return *books_.back().sheet;
    }

    void release() override { finish(); }

private:
    void finish() {
        if (finished_)
            return;
        finished_ = true;
        if (!visible_) {
            books_.clear();
            return;
        }
        QStringList saved;
        for (Workbook& w : books_)
            saved << save(w);
        books_.clear();
        for (const QString& file : saved)
            open(file, saved);
    }

    // Hands `file` to the opener, detached: the spreadsheet program it may become keeps
    // running when this program ends. The opener (xdg-open) finds the desktop's program for the
    // file, and when there is none it ends at once with an exit code: a shell around it writes
    // that code and its error output beside the workbook's temporary folder, which is looked at
    // for a while afterwards.
    void open(const QString& file, const QStringList& saved) {
        const QString opener = owner_.options_.opener;
        const QString found = QStandardPaths::findExecutable(opener);
        const QString base = QDir::temp().filePath(
            QStringLiteral("bookcheck-open-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
        const QString status = base + QStringLiteral(".status");
        const QString said = base + QStringLiteral(".err");
        // The names go in as arguments, never into the script's text.
        const QStringList args = {
            QStringLiteral("-c"),
            QStringLiteral("\"$0\" \"$1\" >/dev/null 2>\"$2\"; echo $? >\"$3\""),
            found,
            file,
            said,
            status};
        if (found.isEmpty() || !QProcess::startDetached(QStringLiteral("/bin/sh"), args))
            throw SpreadsheetStartError(QStringLiteral("%1 を開くプログラム %2 を起動できません。")
                                            .arg(QDir::toNativeSeparators(file), opener),
                                        saved);
        watchOpener(file, opener, status, said, 0);
    }

    // Looks for the opener's exit code every 200 ms for 15 seconds; a code other than 0 is told.
    // An opener still running then has shown the workbook (or is the program showing it).
    static void watchOpener(const QString& file, const QString& opener, const QString& status,
                            const QString& said, int tries) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QTimer::singleShot(200, app, [=] {
            QFile code(status);
            if (!code.open(QIODevice::ReadOnly)) {
                if (tries < 75)
                    watchOpener(file, opener, status, said, tries + 1);
                else
                    QFile::remove(said);
                return;
            }
            const int exit = code.readAll().trimmed().toInt();
            code.close();
            QFile err(said);
            const QString text =
                err.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(err.readAll()) : QString();
            QFile::remove(status);
            QFile::remove(said);
            if (exit != 0)
                ui().inform(XlsxSpreadsheet::notOpenedText(file, opener, exit, text));
        });
    }

    QString save(Workbook& w) {
        w.sheet.reset();
        // workbook_close frees the workbook whatever it returns.
        const lxw_error e = workbook_close(w.book.release());
        if (e != LXW_NO_ERROR) {
            QFile::remove(w.file);
            throw SpreadsheetError(QStringLiteral("ブックを書き込めません: %1").arg(lxwMessage(e)));
        }
        const QString stem =
            owner_.options_.baseName + u'_' + time_.toString(QStringLiteral("yyyyMMdd_HHmmss"));
        for (const QString& folder : destinations()) {
            if (!QDir().mkpath(folder))
                continue;
            const QDir dir(folder);
            for (int n = 1; n <= MaxNameAttempts; ++n) {
                const QString suffix = n == 1 ? QString() : u'_' + QString::number(n);
                const QString target = dir.absoluteFilePath(stem + suffix + u".xlsx");
                if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                    continue;
                // rename never replaces an existing file, so a file that appeared meanwhile
                // is not overwritten; the folder is then given up for the next one.
                if (QFile::rename(w.file, target)) {
                    owner_.saved_ << target;
                    return target;
                }
                break;
            }
        }
        QFile::remove(w.file);
        throw SpreadsheetError(
            QStringLiteral("ブックを保存できません: %1").arg(destinations().join(u", ")));
    }

    QStringList destinations() const {
        if (!owner_.options_.folder.isEmpty())
            return {owner_.options_.folder};
        QStringList out;
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty())
            out << documents;
        out << winpath::windowsRoot();
        return out;
    }

    XlsxSpreadsheet& owner_;
    QDateTime time_;
    QTemporaryDir temp_;
    std::vector<Workbook> books_;
    bool visible_ = false;
    bool finished_ = false;
};

QString XlsxSpreadsheet::notOpenedText(const QString& file, const QString& opener, int exitCode,
                                       const QString& said) {
    QString text =
        QStringLiteral(
            "ブック %1 は保存しましたが、表計算ソフトで開けませんでした（%2 が%3）。\n"
            "LibreOffice Calc などの表計算ソフトを入れて、このファイルを開いてください。")
            .arg(QDir::toNativeSeparators(file), opener,
                 exitCode < 0 ? QStringLiteral("途中で止まりました")
                              : QStringLiteral("終了コード %1 で終わりました").arg(exitCode));
    if (const QString detail = said.trimmed().section(u'\n', 0, 0); !detail.isEmpty())
        text += u'\n' + detail;
    return text;
}

std::unique_ptr<SpreadsheetApp> XlsxSpreadsheet::createApplication() {
    // Checked here rather than when the workbook is shown, so that a desktop without the
    // opener is told before any work is done.
    if (QStandardPaths::findExecutable(options_.opener).isEmpty())
        throw SpreadsheetStartError(
            QStringLiteral("表計算ソフトを開くプログラム %1 が見つかりません。")
                .arg(options_.opener));
    return std::make_unique<XlsxApp>(*this, options_.clock ? options_.clock()
                                                           : QDateTime::currentDateTime());
}

namespace {

Spreadsheet* g_spreadsheet = nullptr;

} // namespace

Spreadsheet& defaultSpreadsheet() {
    static XlsxSpreadsheet builtin;
    return g_spreadsheet ? *g_spreadsheet : builtin;
}

Spreadsheet* setDefaultSpreadsheet(Spreadsheet* spreadsheet) {
    Spreadsheet* previous = g_spreadsheet;
    g_spreadsheet = spreadsheet;
    return previous;
}
