#pragma once

#include "gui/FormDialog.h"

class QLabel;
class QLineEdit;

// The server dialog: where the main database's server is and how to log in.
class Tserver : public FormDialog {
    Q_OBJECT
public:
    explicit Tserver(QWidget* parent = nullptr);
    // Shows the dialog modally with `settings` (Head's server fields) and, when not empty,
    // why the last connection failed. `settings` receives what the fields hold when the
    // dialog closes, however it closes.
    UserInteraction::ServerDialogResult run(UserInteraction::ServerSettings& settings,
                                            const QString& reason);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* DBEdit1; // HostName
    QLineEdit* DBEdit2; // UserName
    QLineEdit* DBEdit3; // UserPW, never shown in clear
    QLineEdit* DBEdit4; // portNo
    QLineEdit* DBEdit5; // DataBaseName
    QLabel* ReasonLabel;
};
