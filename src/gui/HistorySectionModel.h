#pragma once

#include "check/StockHistory.h"

#include <QAbstractTableModel>

// One history section as a table for a view. The comparison is not owned and must stay alive
// while it is shown; setComparison(nullptr) lets go of it.
class HistorySectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HistorySectionModel(StockHistory::Section section, QObject* parent = nullptr);

    StockHistory::Section section() const { return section_; }
    void setComparison(const StockHistory::Comparison* comparison);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    StockHistory::Section section_;
    QStringList titles_;
    const StockHistory::Comparison* comparison_ = nullptr;
};
