#pragma once

#include <QDialog>

class ProvisionalLookup;
class QLabel;
class ColumnFit;
class QTableWidget;
class QTableWidgetItem;

// The provisional list: one row per uncatalogued book, its texts editable in place (a wrong
// title is corrected where it stands), with the removal of a row and the exports for the
// cataloguing program. Follows the list as books are added. Not modal.
class ProvisionalListWindow : public QDialog {
    Q_OBJECT
public:
    ProvisionalListWindow(ProvisionalLookup& lookup, QWidget* owner);

    QTableWidget* table() const { return table_; }
    void reload();
    void exportCsv();
    void exportXlsx();
    void removeCurrent();

private:
    void edited(QTableWidgetItem* item);

    ProvisionalLookup& lookup_;
    QTableWidget* table_ = nullptr;
    ColumnFit* fit_ = nullptr;
    QLabel* status_ = nullptr;
    bool loading_ = false;
};
