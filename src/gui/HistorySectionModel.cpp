/*
 * Serves one section of a comparison to a Qt view as a read-only table. Cells are read from the
 * comparison each time the view asks, through a pointer that setComparison() swaps. The headings
 * are fixed at construction, so without a comparison the columns remain and only the rows drop to
 * zero.
 */
#include "gui/HistorySectionModel.h"

HistorySectionModel::HistorySectionModel(StockHistory::Section section, QObject* parent)
    : QAbstractTableModel(parent), section_(section), titles_(StockHistory::columnTitles(section)) {
}

void HistorySectionModel::setComparison(const StockHistory::Comparison* comparison) {
    // The reset makes views forget their old indexes; without it they could ask data() for a row
    // the new comparison does not have, and data() does not check the range.
    beginResetModel();
    comparison_ = comparison;
    endResetModel();
}

int HistorySectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !comparison_ ? 0 : int(comparison_->rows(section_).size());
}

int HistorySectionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant HistorySectionModel::data(const QModelIndex& index, int role) const {
    if (!comparison_ || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return StockHistory::cell(comparison_->rows(section_)[size_t(index.row())], section_,
                                  index.column());
    case Qt::TextAlignmentRole:
        return StockHistory::isNumeric(section_, index.column())
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QVariant HistorySectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return titles_.value(section);
}
