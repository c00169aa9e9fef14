#pragma once

#include "platform/UserInteraction.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The data-path dialog: the folder of the main library database.
class TSetPathName : public QDialog {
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
    QPushButton* Button1;
    QPushButton* BitBtn1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    UserInteraction::PathDialogResult result_ = UserInteraction::PathDialogResult::Closed;
};
