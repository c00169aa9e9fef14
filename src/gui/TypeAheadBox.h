#pragma once

#include <QDialog>

class QDialogButtonBox;
class QPushButton;

// A message with an OK button for an alert that must not be missed. OK, Escape and the close box
// end it without hiding it: its owner hides it once the keyboard focus is back in the window
// below, so no key typed meanwhile reaches a window that is gone.
class TypeAheadBox : public QDialog {
    Q_OBJECT
public:
    TypeAheadBox(const QString& title, const QString& text, QWidget* parent);
    QPushButton* okButton() const { return ok_; }
    // Adds a button beside OK that ends the box as OK does and is remembered as pressed.
    QPushButton* addChoice(const QString& label);
    bool choiceChosen() const { return chosen_; }

Q_SIGNALS:
    void ended();

protected:
    void done(int result) override;

private:
    QPushButton* ok_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool chosen_ = false;
};
