#pragma once

#include "gui/FormDialog.h"

class QLabel;
class QLineEdit;

// The data-path dialog: the folder of the main library database.
class TSetPathName : public FormDialog {
    Q_OBJECT
public:
    explicit TSetPathName(QWidget* parent = nullptr);
    // Shows the dialog modally with `folder` (the stored PathName1) in the edit field.
    // On Stored, `folder` holds the text typed; otherwise it is left alone.
    UserInteraction::PathDialogResult run(QString& folder);

    QLabel* Label1;
    QLineEdit* DBEdit1;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label3;
};
