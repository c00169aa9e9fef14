#pragma once

#include "check/StockResults.h"

#include <QAbstractTableModel>

// One section of a stock-take's results as a table for a view. The results are not owned and
// must stay alive while they are shown; setSection(nullptr, ...) lets go of them.
class StockSectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StockSectionModel(StockResults::Section section, QObject* parent = nullptr);

    StockResults::Section section() const { return section_; }
    void setResults(const StockResults* results);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    StockResults::Section section_;
    const StockResults* results_ = nullptr;
};
