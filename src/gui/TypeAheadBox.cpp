/*
 * Builds a message box that reports its end without hiding itself. OK arrives in done() through
 * accept(), Escape and the close box through reject(), a choice button directly; done() then emits
 * ended(), on which TypeAhead::run() leaves its loop.
 */
#include "gui/TypeAheadBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TypeAheadBox::TypeAheadBox(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TypeAheadBox"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(label);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons_->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

QPushButton* TypeAheadBox::addChoice(const QString& label) {
    auto* button = buttons_->addButton(label, QDialogButtonBox::ActionRole);
    button->setObjectName(QStringLiteral("choice"));
    // Only a click presses it: a reader's Enter belongs to the code it ends.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this] {
        // Set before done(), which emits ended() before it returns: a slot may already ask
        // choiceChosen().
        chosen_ = true;
        done(QDialog::Accepted);
    });
    return button;
}

// QDialog::done() is not called, since it would hide the box.
void TypeAheadBox::done(int result) {
    setResult(result);
    Q_EMIT ended();
}
