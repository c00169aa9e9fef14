/*
 * Base for modal settings forms: it builds the two buttons, which a derived form places with
 * addButtons(), and runModal() reports how the form was closed. That answer travels through
 * result_, which each button's handler sets before it ends the dialog.
 */
#include "gui/FormDialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

FormDialog::FormDialog(const QString& name, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(name);
    setWindowTitle(name);
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);

    Button1 = new QPushButton(QStringLiteral("閉じる"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Without this, QDialog would let Enter in a field press the button and close the form.
    Button1->setAutoDefault(false);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("キャンセル"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] {
        result_ = UserInteraction::PathDialogResult::Stored;
        accept();
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        result_ = UserInteraction::PathDialogResult::Cancelled;
        reject();
    });
}

QLabel* FormDialog::label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The stretch comes first and pushes both buttons to the right edge.
void FormDialog::addButtons(QGridLayout* grid, int row) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);
    grid->addLayout(buttons, row, 0, 1, 2);
}

UserInteraction::PathDialogResult FormDialog::runModal() {
    // Set anew on each run, so an earlier answer cannot linger; it stands unless one of the
    // buttons replaces it.
    result_ = UserInteraction::PathDialogResult::Closed; // the close box
    exec();
    return result_;
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own Escape handling would call reject() directly and leave the result at
        // Closed; the click makes it Cancelled.
        BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done after the base class has handled the event, and on every show. The frame is centred in
    // the area that panels leave free.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}
