/*
 * Shows the provisional list as an editable table and writes what is typed straight back to it.
 * The table is only a view: reload() rebuilds all rows from the list, at the start, after a
 * removal and whenever the lookup object signals a change. Each row carries its book's id in the
 * first cell and each text cell its field number, so edits and removals find their target without
 * relying on the row's position. The flag loading_ separates cells filled by the program from
 * cells changed by the user.
 */
#include "gui/ProvisionalListWindow.h"

#include "exchange/ProvisionalExport.h"
#include "gui/ColumnFit.h"
#include "gui/Guard.h"
#include "gui/ProvisionalLookup.h"
#include "gui/QtUserInteraction.h"
#include "platform/UserInteraction.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Columns: the scan's number and the day first (not editable), then the book's texts, the
// title first, as the librarian reads a row.
constexpr int SNoColumn = 0;
constexpr int AddedColumn = 1;
// The book's texts start here; FieldOrder[c] stands in column FirstField + c.
constexpr int FirstField = 2;
// The order affects more than the display: removeCurrent() takes the first entry for the ISBN, and
// the constructor gives the spare width to the second. With an entry too few the array still
// compiles, and the last column would show field 0.
const int FieldOrder[ProvisionalBook::FieldCount] = {
    ProvisionalBook::ISBN,    ProvisionalBook::syomei2,    ProvisionalBook::syomei3,
    ProvisionalBook::cyosya1, ProvisionalBook::syuppansya, ProvisionalBook::syuppannen,
    ProvisionalBook::kakaku,  ProvisionalBook::syomei1,    ProvisionalBook::key1,
    ProvisionalBook::key2,    ProvisionalBook::cyosya2,    ProvisionalBook::cyosya3,
    ProvisionalBook::cyosya4, ProvisionalBook::ookisa,     ProvisionalBook::pageSuu,
    ProvisionalBook::NDC,     ProvisionalBook::kenmei1,    ProvisionalBook::URL};

QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

ProvisionalListWindow::ProvisionalListWindow(ProvisionalLookup& lookup, QWidget* owner)
    : QDialog(owner), lookup_(lookup) {
    setObjectName(QStringLiteral("ProvisionalListWindow"));
    setWindowTitle(QStringLiteral("仮登録リスト - ") + QtUserInteraction::applicationTitle());
    // Closing destroys the window. ProvisionalLookup holds it in a QPointer, which then turns
    // null, and makes a new one when next asked.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(900, 420);
    // Beside a check window on a small screen it covers the column of buttons rather than
    // being too narrow to edit in; the scan field, grid, feedback and notes stay in sight.
    setMinimumWidth(620);

    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("table"));
    QStringList headings{QStringLiteral("連番"), QStringLiteral("登録日")};
    for (const int f : FieldOrder)
        headings << ProvisionalBook::fieldTitle(f);
    table_->setColumnCount(int(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // The title takes the room left, and room to type one in where none was found.
    fit_ = new ColumnFit(table_, FirstField + 1, 24);
    layout->addWidget(table_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    // The handler is captured by value, since the connection outlives this constructor's locals.
    const auto button = [&](const char* name, const QString& text, auto handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog a push button is otherwise an auto-default one, and Enter could set off an
        // export or a removal.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        buttons->addWidget(b);
        return b;
    };
    button("csv", QStringLiteral("CSV出力"), &ProvisionalListWindow::exportCsv);
    button("xlsx", QStringLiteral("Excel出力"), &ProvisionalListWindow::exportXlsx);
    button("remove", QStringLiteral("行を削除"), &ProvisionalListWindow::removeCurrent);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(table_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { guarded([&] { edited(item); }); });
    connect(&lookup_, &ProvisionalLookup::listChanged, this,
            [this] { guarded([this] { reload(); }); });
    reload();
}

void ProvisionalListWindow::reload() {
    // A cell being edited keeps what was typed: moving off it stores it before the rows change.
    const QPoint cell(table_->currentColumn(), table_->currentRow());
    // This must come before loading_ is set, because edited() ignores changes while it is, and
    // before the books are read, because the rows below would otherwise show the old text over the
    // new one.
    table_->setCurrentIndex(QModelIndex());
    // Filling the cells raises itemChanged too; without the flag each text would be written back
    // to the list it was just read from.
    loading_ = true;
    const auto books = lookup_.list().books();
    table_->setRowCount(int(books.size()));
    for (int row = 0; row < int(books.size()); ++row) {
        const ProvisionalBook& b = books[size_t(row)];
        auto* sNo = fixedItem(b.SNo > 0 ? QString::number(b.SNo) : QString());
        // The id goes with the row's first cell, where edited() and removeCurrent() read it. The
        // number shown is no substitute, as it is left blank when it is not above 0.
        sNo->setData(Qt::UserRole, b.id);
        table_->setItem(row, SNoColumn, sNo);
        table_->setItem(row, AddedColumn,
                        fixedItem(b.added.toString(QStringLiteral("yyyy/MM/dd HH:mm"))));
        for (int c = 0; c < ProvisionalBook::FieldCount; ++c) {
            auto* item = new QTableWidgetItem(b.text(FieldOrder[c]));
            item->setData(Qt::UserRole, FieldOrder[c]);
            table_->setItem(row, FirstField + c, item);
        }
    }
    fit_->fit();
    status_->setText(QStringLiteral("%1 冊").arg(books.size()));
    loading_ = false;
    // The row is restored by position, not by book: after the third of five rows is removed, the
    // book that moved up into its place is current. After the last row is removed, or on the first
    // call, where the row is -1, none is.
    if (cell.y() >= 0 && cell.y() < table_->rowCount())
        table_->setCurrentCell(cell.y(), cell.x());
}

void ProvisionalListWindow::edited(QTableWidgetItem* item) {
    // The number and the day have no field behind them, so only the text columns are stored.
    if (loading_ || item->column() < FirstField)
        return;
    const qint64 id = table_->item(item->row(), SNoColumn)->data(Qt::UserRole).toLongLong();
    const int field = item->data(Qt::UserRole).toInt();
    // The list gets the text without outer spaces; the cell itself is not rewritten here and keeps
    // them until the next reload().
    lookup_.list().setText(id, field, item->text().trimmed());
}

void ProvisionalListWindow::exportCsv() {
    const QString name =
        ui().chooseSaveFile({QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
                             QStringLiteral("仮登録リスト.CSV")});
    // A cancelled dialog gives an empty name. Then, or when the export returns false, the status
    // line stays as it was; after a success the file's name replaces the count until the next
    // reload().
    if (!name.isEmpty() && ProvisionalListToCSV(lookup_.list().books(), name))
        status_->setText(
            QStringLiteral("%1 に書き出しました。").arg(QDir::toNativeSeparators(name)));
}

void ProvisionalListWindow::exportXlsx() {
    const QString name =
        ui().chooseSaveFile({QStringLiteral("Excelファイル|*.xlsx"), QStringLiteral("xlsx"),
                             QStringLiteral("仮登録リスト.xlsx")});
    if (!name.isEmpty() && ProvisionalListToXlsx(lookup_.list().books(), name))
        status_->setText(
            QStringLiteral("%1 に書き出しました。").arg(QDir::toNativeSeparators(name)));
}

void ProvisionalListWindow::removeCurrent() {
    const int row = table_->currentRow();
    // No row is current, as in an empty list.
    if (row < 0)
        return;
    // Read before the question: the rows may be drawn again while it is up.
    const qint64 id = table_->item(row, SNoColumn)->data(Qt::UserRole).toLongLong();
    // Needed only for the wording of the question, and its text is taken before the box opens.
    // Afterwards the pointer may be stale, so the removal goes by id.
    const QTableWidgetItem* isbn = table_->item(row, FirstField);
    if (ui().askDestructive(QStringLiteral("ISBN【%1】の行を仮登録リストから削除しますか？")
                                .arg(isbn ? isbn->text() : QString())) !=
        UserInteraction::Answer::Yes)
        return;
    lookup_.list().remove(id);
    // Removing directly from the list does not raise listChanged, which ProvisionalLookup emits
    // only for books it adds or fills in, so the table is rebuilt here.
    reload();
}
