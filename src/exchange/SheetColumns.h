#pragma once

#include <QString>
#include <vector>

struct lxw_worksheet;

// The columns of a sheet sized to what its cells hold, noted as they are written, and its
// pages: A4 across, one page wide, the title row on every page. Widths are in the units of the
// spreadsheet programs, the width of a digit: a full-width character counts two. Titles stay
// whole in their cells but their column is kept to a readable width, so a long one runs into
// its neighbour or is cut on screen only.
class SheetColumns {
public:
    explicit SheetColumns(int titleColumn = -1) : title_(titleColumn) {}

    void note(int column, const QString& text);
    // Sets the widths and the pages; throws DbError when the sheet refuses.
    void apply(lxw_worksheet* sheet) const;

    static double widthOf(const QString& text);
    static constexpr double TitleWidth = 50;
    static constexpr double MaxWidth = 120;

private:
    int title_;
    std::vector<double> widths_;
};
