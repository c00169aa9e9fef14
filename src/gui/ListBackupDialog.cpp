/*
 * Shows the kept copies of a check list in a table and puts the chosen one back. The constructor
 * reads the copies from the folder once and fills one table row per copy in the same order, so a
 * row number is also the index into copies_. RestoreSelected() relies on that match: sorting the
 * table alone would bring back the wrong copy. A finished restore accepts the dialog and the close
 * button rejects it, so the caller can tell the two apart.
 */
#include "gui/ListBackupDialog.h"

#include "check/CheckList.h"
#include "gui/Guard.h"
#include "platform/UserInteraction.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ListBackupDialog::ListBackupDialog(CheckList& list, const QString& folder, QWidget* parent)
    : QDialog(parent), list_(list), copies_(ListBackup(folder).copies()) {
    setObjectName(QStringLiteral("ListBackupDialog"));
    setWindowTitle(QStringLiteral("点検リストの控え"));
    resize(600, 320);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(
        QStringLiteral(
            "「全削除」の前の点検リストです（%1）。戻せるのは点検リストが空のときだけです。")
            .arg(QDir::toNativeSeparators(folder)),
        this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    Table = new QTableWidget(int(copies_.size()), 3, this);
    Table->setObjectName(QStringLiteral("CopyTable"));
    Table->setAccessibleName(QStringLiteral("控えの一覧"));
    Table->setHorizontalHeaderLabels(
        {QStringLiteral("削除した日時"), QStringLiteral("件数"), QStringLiteral("点検リスト")});
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setColumnWidth(0, 150);
    Table->setColumnWidth(1, 70);
    for (int i = 0; i < int(copies_.size()); ++i) {
        const ListBackup::Copy& c = copies_[size_t(i)];
        auto* count = new QTableWidgetItem(QString::number(c.rows));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Table->setItem(
            i, 0, new QTableWidgetItem(c.madeAt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
        Table->setItem(i, 1, count);
        Table->setItem(i, 2, new QTableWidgetItem(QDir::toNativeSeparators(c.source)));
    }
    // With a row selected from the start, the restore button has something to act on at once; with
    // no copies it is disabled below.
    if (!copies_.empty())
        Table->selectRow(0);
    layout->addWidget(Table, 1);
    auto* row = new QHBoxLayout;
    RestoreButton = new QPushButton(QStringLiteral("戻す"), this);
    RestoreButton->setObjectName(QStringLiteral("RestoreButton"));
    RestoreButton->setEnabled(!copies_.empty());
    CloseButton = new QPushButton(QStringLiteral("閉じる"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one and could start a restore.
    for (QPushButton* b : {RestoreButton, CloseButton})
        b->setAutoDefault(false);
    row->addWidget(RestoreButton);
    row->addStretch();
    row->addWidget(CloseButton);
    layout->addLayout(row);
    connect(RestoreButton, &QPushButton::clicked, this,
            [this] { guarded([this] { RestoreSelected(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ListBackupDialog::RestoreSelected() {
    const int row = Table->currentRow();
    // currentRow() is -1 when no cell is current; cast to size_t that would be a huge index.
    if (row < 0 || row >= int(copies_.size()))
        return;
    const ListBackup::Copy& c = copies_[size_t(row)];
    // If this throws, neither the message nor accept() is reached, and the dialog stays open with
    // its selection.
    list_.restore(c);
    ui().inform(QStringLiteral("%1 に削除した点検リストの %2 件を戻しました。")
                    .arg(c.madeAt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")))
                    .arg(c.rows),
                UserInteraction::Icon::Information);
    accept();
}
