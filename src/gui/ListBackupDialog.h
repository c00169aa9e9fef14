#pragma once

#include "check/ListBackup.h"

#include <QDialog>
#include <vector>

class CheckList;
class QLabel;
class QPushButton;
class QTableWidget;

// 「点検リストの控え」: the copies kept before the list was cleared, newest first, and bringing
// one back into the list (which must be empty, ListBackup::restore).
class ListBackupDialog : public QDialog {
    Q_OBJECT
public:
    ListBackupDialog(CheckList& list, const QString& folder, QWidget* parent);

    QTableWidget* Table = nullptr;
    QPushButton* RestoreButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // 戻す: the selected copy into the list; the dialog closes when it is back.
    void RestoreSelected();

private:
    CheckList& list_;
    std::vector<ListBackup::Copy> copies_;
};
