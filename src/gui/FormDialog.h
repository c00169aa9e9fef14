#pragma once

#include "platform/UserInteraction.h"

#include <QDialog>

class QGridLayout;
class QLabel;
class QPushButton;

// A settings form as the family's dialogs behave: a "閉じる" button that stores, a standard
// Cancel button that Escape also works (Escape is not the close box), a close box that
// stores nothing, and the form opening centred on the screen.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    QPushButton* Button1; // "閉じる"
    QPushButton* BitBtn1; // Cancel

protected:
    // `name` is the form's name and caption.
    FormDialog(const QString& name, QWidget* parent);
    static QLabel* label(QWidget* parent, const char* name, const char* text);
    // The two buttons at the right of `row` of `grid`, across its two columns.
    void addButtons(QGridLayout* grid, int row);
    // Shows the form modally; how it was closed.
    UserInteraction::PathDialogResult runModal();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    UserInteraction::PathDialogResult result_ = UserInteraction::PathDialogResult::Closed;
};
