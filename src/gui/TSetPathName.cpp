#include "gui/TSetPathName.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TSetPathName::TSetPathName(QWidget* parent) : FormDialog(QStringLiteral("SetPathName"), parent) {
    // The form keeps its name; the caption is for the librarian.
    setWindowTitle(QStringLiteral("図書データのフォルダ"));
    Label1 = label(this, "Label1", "データパス名");
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(100); // PathName1 holds 100 characters
    DBEdit1->setMinimumWidth(320);
    Label2 = label(this, "Label2", "設定例");
    // Yen signs, as the family's Japanese screens show a backslash; read, never used.
    Label4 = label(this, "Label4", "C:¥Varov¥");
    Label3 = label(this, "Label3", "¥¥ネットワーク論理パス名¥Varov¥");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DBEdit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Label4, 1, 1);
    grid->addWidget(Label3, 2, 1);
    addButtons(grid, 3);
}

UserInteraction::PathDialogResult TSetPathName::run(QString& folder) {
    DBEdit1->setText(folder);
    const UserInteraction::PathDialogResult result = runModal();
    if (result == UserInteraction::PathDialogResult::Stored)
        folder = DBEdit1->text();
    return result;
}
