#pragma once

#include "platform/UserInteraction.h"

#include <QDialog>

// The data-path dialog: the folder of the main library database.
class TSetPathName : public QDialog {
    Q_OBJECT
public:
    explicit TSetPathName(QWidget* parent = nullptr);
    // Shows the dialog modally. On Stored, `folder` holds the text typed.
    UserInteraction::PathDialogResult run(QString& folder);
};
