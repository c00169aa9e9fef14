#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

// Driving a spreadsheet program: start it, add a workbook, fill its active sheet, show it.
// Rows and columns are counted from 1.

// A failure of the spreadsheet layer. The message is what the standard error box shows.
class SpreadsheetError : public std::runtime_error {
public:
    explicit SpreadsheetError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// The spreadsheet program is not installed or cannot be started. When it fails only at showing
// workbooks that were already saved, savedFiles() names them, so the user can still find them.
class SpreadsheetStartError : public SpreadsheetError {
public:
    explicit SpreadsheetStartError(const QString& message, QStringList savedFiles = {})
        : SpreadsheetError(message), savedFiles_(std::move(savedFiles)) {}
    const QStringList& savedFiles() const { return savedFiles_; }

private:
    QStringList savedFiles_;
};

// The active sheet of a workbook. Valid while its application object lives.
class SpreadsheetSheet {
public:
    virtual ~SpreadsheetSheet() = default;
    // Width in characters of the standard font.
    virtual void setColumnWidth(int column, double width) = 0;
    virtual void setCell(int row, int column, const QString& text) = 0;
};

// The running spreadsheet program.
class SpreadsheetApp {
public:
    virtual ~SpreadsheetApp() = default;
    virtual void setVisible(bool visible) = 0;
    // Adds a workbook and returns its active sheet.
    virtual SpreadsheetSheet& addWorkbook() = 0;
    // Lets go of the program: a visible one stays with the user, showing its workbooks. Throws
    // SpreadsheetStartError when the workbooks cannot be shown (naming those already saved),
    // SpreadsheetError on any other failure. An application destroyed without release() does the
    // same but keeps quiet about failures, because it is being dropped on an error path that
    // reports its own error.
    virtual void release() = 0;
};

// The automation entry point.
class Spreadsheet {
public:
    virtual ~Spreadsheet() = default;
    // Throws SpreadsheetStartError when the program cannot be started.
    virtual std::unique_ptr<SpreadsheetApp> createApplication() = 0;
};

// The implementation the program uses (XlsxSpreadsheet with its default options).
Spreadsheet& defaultSpreadsheet();
// Installs `spreadsheet` (not owned) as the default and returns the previous one; nullptr
// restores the built-in one. For hosts and window tests that must not start a program.
Spreadsheet* setDefaultSpreadsheet(Spreadsheet* spreadsheet);
