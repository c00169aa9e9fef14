/*
 * Lists the closed stock-takes in a table and lets the user export or delete the selected one.
 * Reload copies the snapshots from the history and fills the table in the same order, so a row
 * number is also an index into that copy. Export and delete find their snapshot through
 * selected(), and a deletion ends with another Reload. The history is held by reference and must
 * outlive the dialog.
 */
#include "gui/StockHistoryDialog.h"

#include "exchange/HistoryExport.h"
#include "gui/ColumnFit.h"
#include "gui/Guard.h"
#include "platform/UserInteraction.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString dateText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

} // namespace

StockHistoryDialog::StockHistoryDialog(StockHistory& history, QWidget* parent)
    : QDialog(parent), history_(history) {
    setObjectName(QStringLiteral("StockHistoryDialog"));
    setWindowTitle(QStringLiteral("点検の履歴"));
    resize(760, 360);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(
        QStringLiteral("履歴のファイル：%1").arg(QDir::toNativeSeparators(history.file())), this);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    Table = new QTableWidget(0, 7, this);
    Table->setObjectName(QStringLiteral("SnapshotTable"));
    Table->setHorizontalHeaderLabels({QStringLiteral("締めた日時"), QStringLiteral("範囲"),
                                      QStringLiteral("所蔵"), QStringLiteral("確認済み"),
                                      QStringLiteral("確認率"), QStringLiteral("貸出中"),
                                      QStringLiteral("未確認")});
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Fit = new ColumnFit(Table);
    layout->addWidget(Table, 1);
    auto* row = new QHBoxLayout;
    ExportButton = new QPushButton(QStringLiteral("CSV出力"), this);
    ExportButton->setObjectName(QStringLiteral("ExportSnapshotButton"));
    DeleteButton = new QPushButton(QStringLiteral("削除"), this);
    DeleteButton->setObjectName(QStringLiteral("DeleteSnapshotButton"));
    CloseButton = new QPushButton(QStringLiteral("閉じる"), this);
    // In a QDialog, push buttons are auto-default unless told otherwise, and Enter pressed in the
    // table could then set off an export or a deletion.
    for (QPushButton* b : {ExportButton, DeleteButton, CloseButton})
        b->setAutoDefault(false);
    row->addWidget(ExportButton);
    row->addWidget(DeleteButton);
    row->addStretch();
    row->addWidget(CloseButton);
    layout->addLayout(row);
    // The clicks run inside guarded; a direct call of the public ExportSelected or DeleteSelected
    // does not.
    connect(ExportButton, &QPushButton::clicked, this,
            [this] { guarded([this] { ExportSelected(); }); });
    connect(DeleteButton, &QPushButton::clicked, this,
            [this] { guarded([this] { DeleteSelected(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    // Has to come last: Reload uses the table, its column fit, both buttons and the layout.
    Reload();
}

void StockHistoryDialog::Reload() {
    // This replaces the vector, so a pointer obtained from selected() is no longer valid
    // afterwards.
    snapshots_ = history_.snapshots();
    Table->setRowCount(int(snapshots_.size()));
    for (int i = 0; i < int(snapshots_.size()); ++i) {
        const StockHistory::Snapshot& s = snapshots_[size_t(i)];
        // The cells follow the order of the header labels set in the constructor; from index 2 on
        // they are numbers and are aligned right.
        const QStringList cells = {dateText(s.closedAt),
                                   s.scopeLabel,
                                   QString::number(s.total.held),
                                   QString::number(s.total.confirmed),
                                   QString::number(s.total.percent(), 'f', 1) + u'%',
                                   QString::number(s.total.onLoan),
                                   QString::number(s.total.missing())};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces.
            Table->setItem(i, c, item);
        }
    }
    // Every column whole: the dialog is as wide as the table needs, within the screen.
    Fit->fit();
    const QScreen* screen = this->screen();
    // Leaves 40 pixels of the screen's width free, or assumes 1200 if no screen is known. A table
    // needing 900 widens a dialog of 760 to 900, while one needing less leaves the width as it is.
    const int room = screen ? screen->availableGeometry().width() - 40 : 1200;
    const int wanted = Fit->neededWidth() + layout()->contentsMargins().left() +
                       layout()->contentsMargins().right();
    if (wanted > width())
        resize(std::min(wanted, room), height());
    // After a deletion too, the selection goes back to the first row, so the buttons enabled below
    // have a snapshot to act on.
    if (!snapshots_.empty())
        Table->selectRow(0);
    ExportButton->setEnabled(!snapshots_.empty());
    DeleteButton->setEnabled(!snapshots_.empty());
}

const StockHistory::Snapshot* StockHistoryDialog::selected() const {
    // The current row is -1 when there is none, which gives nullptr; callers have to check for it.
    const int row = Table->currentRow();
    return row >= 0 && row < int(snapshots_.size()) ? &snapshots_[size_t(row)] : nullptr;
}

void StockHistoryDialog::ExportSelected() {
    const StockHistory::Snapshot* s = selected();
    if (!s)
        return;
    // The suggested name writes the time without the slashes and colon of dateText, which Windows
    // does not allow in file names: 2025/06/01 17:30 becomes 20250601_1730.
    const QString name =
        ui().chooseSaveFile({QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
                             QStringLiteral("点検履歴_%1.CSV")
                                 .arg(s->closedAt.toString(QStringLiteral("yyyyMMdd_HHmm")))});
    // With an empty name nothing is written, and the snapshot's books are not fetched either.
    if (!name.isEmpty())
        SnapshotToCSV(*s, history_.books(s->id), name);
}

void StockHistoryDialog::DeleteSelected() {
    const StockHistory::Snapshot* s = selected();
    if (!s)
        return;
    const QString text = QStringLiteral("%1 に締めた点検（%2）を履歴から削除します。\r\n"
                                        "元に戻せません。よろしいですか？")
                             .arg(dateText(s->closedAt), s->scopeLabel);
    // Any answer other than Yes leaves the history untouched.
    if (ui().askDestructive(text) != UserInteraction::Answer::Yes)
        return;
    // The id is read from the snapshot before Reload discards it. If remove throws, changed_ stays
    // as it was and the list is not rebuilt.
    history_.remove(s->id);
    changed_ = true;
    Reload();
}
