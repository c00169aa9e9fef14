#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

// What Qt's file dialog lists, with sizes and dates in Japanese form: the dialog's own model
// writes them in the form of the system's locale, which comes from the desktop's environment
// ("19 Dec 2026", "12 bytes" under the C locale).
class FileListInJapanese : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Puts one in `dialog`, owned by it.
    static void install(QFileDialog& dialog);
};
