#include "gui/TSetPathName.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

QLabel* label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TSetPathName::TSetPathName(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("SetPathName"));
    setWindowTitle(QStringLiteral("SetPathName"));
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);

    Label1 = label(this, "Label1", "データパス名");
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(100); // PathName1 holds 100 characters
    DBEdit1->setMinimumWidth(320);
    Label2 = label(this, "Label2", "設定例");
    // Yen signs, as the family's Japanese screens show a backslash; read, never used.
    Label4 = label(this, "Label4", "C:¥Varov¥");
    Label3 = label(this, "Label3", "¥¥ネットワーク論理パス名¥Varov¥");
    Button1 = new QPushButton(QStringLiteral("閉じる"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              QStringLiteral("キャンセル"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DBEdit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Label4, 1, 1);
    grid->addWidget(Label3, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(Button1, &QPushButton::clicked, this, [this] {
        result_ = UserInteraction::PathDialogResult::Stored;
        accept();
    });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        result_ = UserInteraction::PathDialogResult::Cancelled;
        reject();
    });
}

UserInteraction::PathDialogResult TSetPathName::run(QString& folder) {
    result_ = UserInteraction::PathDialogResult::Closed; // the close box stores nothing
    DBEdit1->setText(folder);
    exec();
    if (result_ == UserInteraction::PathDialogResult::Stored)
        folder = DBEdit1->text();
    return result_;
}

void TSetPathName::keyPressEvent(QKeyEvent* event) {
    // Escape works the Cancel button, as on the family's forms; it is not the close box.
    if (event->key() == Qt::Key_Escape) {
        BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSetPathName::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}
