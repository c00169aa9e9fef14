#pragma once

#include "check/StockHistory.h"

#include <QDialog>
#include <vector>

class QPushButton;
class ColumnFit;
class QTableWidget;

// The closed stock-takes: listed newest first, each exported as CSV or deleted after asking.
class StockHistoryDialog : public QDialog {
    Q_OBJECT
public:
    StockHistoryDialog(StockHistory& history, QWidget* parent = nullptr);

    QTableWidget* Table = nullptr;
    ColumnFit* Fit = nullptr; // every column whole
    QPushButton* ExportButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* CloseButton = nullptr;

    void Reload();
    void ExportSelected();
    void DeleteSelected();
    // True when a snapshot was deleted while the dialog was open.
    bool changed() const { return changed_; }

private:
    const StockHistory::Snapshot* selected() const;
    StockHistory& history_;
    std::vector<StockHistory::Snapshot> snapshots_;
    bool changed_ = false;
};
