/*
 * Answers every run with Cancelled and leaves the passed text untouched.
 */
#include "data/widgets/TSetPathName.h"

TSetPathName::TSetPathName(QWidget* parent) : QDialog(parent) {}

UserInteraction::PathDialogResult TSetPathName::run(QString&) {
    return UserInteraction::PathDialogResult::Cancelled;
}
