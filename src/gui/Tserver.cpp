/*
 * Asks for the main database's server and login in a form with five labelled fields, a line for an
 * error text and the buttons added by FormDialog's addButtons(). run() copies the settings into
 * the fields, waits in runModal() and copies the fields back before it returns the result. The
 * fields are filled anew on each run, so nothing left from an earlier run shows.
 */
#include "gui/Tserver.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace {

// An edit of one of Head's text fields, which hold 100 characters.
QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(100);
    e->setMinimumWidth(240);
    return e;
}

} // namespace

Tserver::Tserver(QWidget* parent) : FormDialog(QStringLiteral("server"), parent) {
    // The form keeps its name; the caption is for the librarian.
    setWindowTitle(QStringLiteral("サーバーへの接続"));
    Label1 = label(this, "Label1", "サーバー名（例　LocalHost）");
    Label2 = label(this, "Label2", "ユーザーID（例　root）");
    Label3 = label(this, "Label3", "パスワード");
    Label4 = label(this, "Label4", "ポートNo（例  3306）");
    Label5 = label(this, "Label5", "データベース名");
    DBEdit1 = edit(this, "DBEdit1");
    DBEdit2 = edit(this, "DBEdit2");
    DBEdit3 = edit(this, "DBEdit3");
    // TypeAhead::judges() looks at this mode as well: keys typed fast into a field that is not in
    // Normal mode are not taken for a reader's code.
    DBEdit3->setEchoMode(QLineEdit::Password);
    DBEdit4 = edit(this, "DBEdit4");
    DBEdit4->setValidator(new QIntValidator(0, 65535, DBEdit4));
    DBEdit5 = edit(this, "DBEdit5");
    ReasonLabel = new QLabel(this);
    ReasonLabel->setObjectName(QStringLiteral("ReasonLabel"));
    ReasonLabel->setWordWrap(true);
    // Plain text shows a reason holding < or & as it is, not as markup.
    ReasonLabel->setTextFormat(Qt::PlainText);
    ReasonLabel->setStyleSheet(QStringLiteral("color: #c00000;"));

    auto* grid = new QGridLayout(this);
    const std::pair<QLabel*, QLineEdit*> rows[] = {{Label1, DBEdit1},
                                                   {Label2, DBEdit2},
                                                   {Label3, DBEdit3},
                                                   {Label4, DBEdit4},
                                                   {Label5, DBEdit5}};
    int row = 0;
    for (const auto& [l, e] : rows) {
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row++, 1);
    }
    // row is 5 after the five fields, so the reason spans both columns there and the buttons start
    // at row 6.
    grid->addWidget(ReasonLabel, row++, 0, 1, 2);
    addButtons(grid, row);
}

UserInteraction::ServerDialogResult Tserver::run(UserInteraction::ServerSettings& settings,
                                                 const QString& reason) {
    DBEdit1->setText(settings.hostName);
    DBEdit2->setText(settings.userName);
    DBEdit3->setText(settings.password);
    // Port 0 shows as an empty field, and toInt() below turns an empty field back into 0.
    DBEdit4->setText(settings.port ? QString::number(settings.port) : QString());
    DBEdit5->setText(settings.databaseName);
    ReasonLabel->setText(reason);
    ReasonLabel->setVisible(!reason.isEmpty());
    const UserInteraction::ServerDialogResult result = runModal();
    settings.hostName = DBEdit1->text();
    settings.userName = DBEdit2->text();
    settings.password = DBEdit3->text();
    settings.port = DBEdit4->text().toInt();
    settings.databaseName = DBEdit5->text();
    return result;
}
