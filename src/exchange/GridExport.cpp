/*
 * Copies the visible part of a grid into a new workbook once the user agrees. Titles and widths go
 * in first; then the grid's own cursor walks the records while the bound controls are held quiet.
 * A SpreadsheetStartError is caught at two points, when the application is created and when it is
 * released, and both lead to the same message builder. An error inside one record is reported and
 * the walk goes on.
 */
#include "exchange/GridExport.h"

#include "data/DataGrid.h"
#include "data/Field.h"
#include "data/Table.h"
#include "platform/Spreadsheet.h"
#include "platform/UserInteraction.h"

#include <QDir>

namespace {

constexpr double WidthWithoutField = 10.0;

// Keeps the data set's bound controls quiet while the export walks it, and wakes them
// however the walk ends.
class ControlsDisabled {
public:
    // A null table is accepted; the guard then does nothing at either end.
    explicit ControlsDisabled(Table* table) : table_(table) {
        if (table_)
            table_->disableControls();
    }
    ~ControlsDisabled() {
        if (table_)
            table_->enableControls();
    }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Table* table_;
};

// Used while an error is being reported, so a missing, closed or fieldless table gives an empty
// text.
QString firstFieldText(const Table* table) {
    return table && table->active() && table->fieldCount() > 0 ? table->field(0).displayText()
                                                               : QString();
}

// The program could not be started: what failed and what to do. When it failed only at showing
// the workbook, the workbook was saved all the same: the user is told where, instead of being
// left to think it is lost.
QString cannotStartText(const SpreadsheetStartError& e) {
    QString text = QStringLiteral("Excelを起動できません。") + e.message();
    // An empty list means no workbook was made, so the advice is to install and retry; otherwise
    // the loop below adds one line per saved file.
    if (e.savedFiles().isEmpty())
        text +=
            QStringLiteral("\nブックは作っていません。xdg-utils と表計算ソフト（LibreOffice "
                           "Calc など）を入れてから、もう一度「エクセル出力」を押してください。");
    for (const QString& file : e.savedFiles())
        text += QStringLiteral("\nブックは %1 に保存しました。表計算ソフトで開いてください。")
                    .arg(QDir::toNativeSeparators(file));
    return text;
}

} // namespace

void ExportGridToExcel(DataGrid& grid, Spreadsheet& automation) {
    using UI = UserInteraction;
    if (ui().ask(QStringLiteral("Excelに出力しますか？"), UI::Icon::Information,
                 UI::Buttons::YesNo) != UI::Answer::Yes)
        return;

    std::unique_ptr<SpreadsheetApp> app;
    try {
        app = automation.createApplication();
    } catch (const SpreadsheetStartError& e) {
        ui().inform(cannotStartText(e));
        return;
    }

    app->setVisible(false);
    SpreadsheetSheet& sheet = app->addWorkbook();

    // Counts visible columns only, from 1: with grid columns 0, 1, 2 and column 1 hidden, grid
    // column 2 goes to sheet column 2.
    int k = 0;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (!grid.columnVisible(c))
            continue;
        ++k;
        const Field* field = grid.columnField(c);
        sheet.setColumnWidth(k, field ? field->displayWidth() : WidthWithoutField);
        sheet.setCell(1, k, grid.columnTitle(c));
    }

    app->setVisible(true);

    Table* dataSet = grid.dataSet();
    {
        ControlsDisabled quiet(dataSet);
        grid.first();
        const int n = grid.recordCount();
        for (int r = 0; r < n; ++r) {
            try {
                // Restarted for each record and stepped past the same hidden columns as above, so
                // texts land under their titles.
                k = 0;
                for (int c = 0; c < grid.columnCount(); ++c) {
                    if (!grid.columnVisible(c))
                        continue;
                    ++k;
                    // Row 1 holds the titles, so record 0 goes to row 2.
                    sheet.setCell(r + 2, k, grid.columnDisplayText(c));
                }
            } catch (...) {
                ui().inform(QStringLiteral("エラー発生\u3000レコードID ") +
                            firstFieldText(dataSet));
            }
            grid.next();
        }
        grid.first();
    }

    try {
        // Called inside its own try because the start can also fail here, after the cells are
        // filled.
        app->release();
    } catch (const SpreadsheetStartError& e) {
        ui().inform(cannotStartText(e));
    }
}

void ExportGridToExcel(DataGrid& grid) {
    ExportGridToExcel(grid, defaultSpreadsheet());
}
