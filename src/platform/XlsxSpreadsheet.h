#pragma once

#include "platform/Spreadsheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class XlsxApp;

// The spreadsheet program on Linux: each workbook is built as an .xlsx file with libxlsxwriter
// and, when its application is released visible, saved under a fresh name and handed to the
// desktop's spreadsheet program. Nothing is saved for an application that never became
// visible. The application objects must not outlive this object.
class XlsxSpreadsheet : public Spreadsheet {
public:
    struct Options {
        // Where workbooks are saved. Empty: the user's documents folder, or the data folder
        // when there is none or it cannot be created.
        QString folder;
        // Opens a saved workbook (its path is the one argument) with the desktop's
        // spreadsheet program. Without it on the PATH the application cannot start.
        QString opener = QStringLiteral("xdg-open");
        // Saved as <baseName>_yyyyMMdd_HHmmss.xlsx, with _2, _3, ... when that name is taken.
        QString baseName = QStringLiteral("図書点検");
        // Time of the export for the file name; local time when not set.
        std::function<QDateTime()> clock;
    };

    XlsxSpreadsheet() = default;
    explicit XlsxSpreadsheet(Options options) : options_(std::move(options)) {}

    std::unique_ptr<SpreadsheetApp> createApplication() override;

    const Options& options() const { return options_; }
    // Every workbook saved so far, in order.
    const QStringList& savedFiles() const { return saved_; }

    // What the user is told when the opener ended without showing `file`: its exit code (-1
    // when it crashed) and the first line it wrote on its error output.
    static QString notOpenedText(const QString& file, const QString& opener, int exitCode,
                                 const QString& said);

private:
    friend class XlsxApp;
    Options options_;
    QStringList saved_;
};
