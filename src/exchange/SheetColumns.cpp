/*
 * Keeps the widest text noted for each column and turns these widths into the sheet's column and
 * page settings. Notes may come in any order; apply() uses what has been noted so far, so it
 * belongs after the last cell.
 */
#include "exchange/SheetColumns.h"

#include "data/DbError.h"

#include <algorithm>
#include <xlsxwriter.h>

namespace {

void check(lxw_error e) {
    if (e != LXW_NO_ERROR)
        throw DbError(
            QStringLiteral("ブックを作成できません: %1").arg(QString::fromUtf8(lxw_strerror(e))));
}

} // namespace

double SheetColumns::widthOf(const QString& text) {
    double w = 0;
    // A surrogate pair counts two through its high half and nothing for its low half. "本A" gives 2
    // + 1 = 3.
    for (const QChar c : text)
        w += c.unicode() >= 0x1100 && !c.isLowSurrogate() ? 2 : c.isLowSurrogate() ? 0 : 1;
    return w;
}

void SheetColumns::note(int column, const QString& text) {
    if (column < 0)
        return;
    // Columns passed over on the way start at 0 and get just the margin.
    if (widths_.size() <= size_t(column))
        widths_.resize(size_t(column) + 1, 0);
    widths_[size_t(column)] = std::max(widths_[size_t(column)], widthOf(text));
}

void SheetColumns::apply(lxw_worksheet* sheet) const {
    for (size_t c = 0; c < widths_.size(); ++c) {
        // A little room beside the text, as the programs keep it.
        double w = widths_[c] + 2;
        // A text of 80 asks for 82: the title column is cut to 50, another column keeps 82.
        w = std::min(w, int(c) == title_ ? TitleWidth : MaxWidth);
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), w, nullptr));
    }
    worksheet_set_paper(sheet, 9); // A4
    worksheet_set_landscape(sheet);
    // Zero leaves the number of pages downwards open.
    worksheet_fit_to_pages(sheet, 1, 0);
    check(worksheet_repeat_rows(sheet, 0, 0));
}
