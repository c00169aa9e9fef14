/*
 * Presents one section of the stock-take results as a flat, read-only table, asking the results
 * for each cell when a view wants it.
 */
#include "gui/StockSectionModel.h"

StockSectionModel::StockSectionModel(StockResults::Section section, QObject* parent)
    : QAbstractTableModel(parent), section_(section) {}

void StockSectionModel::setResults(const StockResults* results) {
    beginResetModel();
    // The pointer is borrowed: the results must live until another call replaces it. Changing it
    // between begin and end makes attached views drop their old rows.
    results_ = results;
    endResetModel();
}

int StockSectionModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() || !results_ ? 0 : int(results_->count(section_));
}

int StockSectionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(StockResults::columns(section_).size());
}

QVariant StockSectionModel::data(const QModelIndex& index, int role) const {
    if (!results_ || !index.isValid())
        return {};
    const StockResults::Column column = StockResults::columns(section_)[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return results_->cell(section_, size_t(index.row()), column);
    case Qt::TextAlignmentRole:
        return StockResults::isNumeric(column) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                               : QVariant();
    default:
        return {};
    }
}

QVariant StockSectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1. Column titles do not depend on results_, so they show before there
    // are any.
    if (orientation == Qt::Vertical)
        return section + 1;
    return StockResults::columnTitle(StockResults::columns(section_)[size_t(section)]);
}
