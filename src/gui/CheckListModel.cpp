#include "gui/CheckListModel.h"

#include "gui/ScanFeedback.h"

#include <QColor>
#include <algorithm>

namespace {

QString numberText(std::optional<qint64> n) {
    return n ? QString::number(*n) : QString();
}

} // namespace

QColor CheckListModel::waitingBackground() {
    return QColor(0xdc, 0xdc, 0xdc);
}

QColor CheckListModel::waitingForeground() {
    return QColor(0x60, 0x60, 0x60);
}

CheckListModel::CheckListModel(CheckList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    connect(&list_, &CheckList::listChanged, this, &CheckListModel::reset);
    connect(&list_, &CheckList::scanRecorded, this, &CheckListModel::follow);
    connect(&list_, &CheckList::queueChanged, this, &CheckListModel::followQueue);
    listRows_ = list_.rowCount();
    waiting_ = list_.waitingScans();
}

void CheckListModel::reset() {
    beginResetModel();
    listRows_ = list_.rowCount();
    waiting_ = list_.waitingScans();
    endResetModel();
}

// A scan of this PC: its row (after any of the other PCs' rows that came in with it) is the
// list's new last row. Only the new rows are announced, so a view redraws what changed.
void CheckListModel::follow(const ScanOutcome& outcome) {
    if (!outcome.recorded || outcome.queued)
        return; // nothing in the list; a queued scan shows through queueChanged
    const int rows = list_.rowCount();
    if (rows < listRows_) {
        reset();
        return;
    }
    if (rows == listRows_)
        return;
    beginInsertRows(QModelIndex(), listRows_, rows - 1);
    listRows_ = rows;
    endInsertRows();
}

// The queue only grows at its end (a scan made now) and shrinks at its front (the oldest
// reached the server); anything else is shown afresh.
void CheckListModel::followQueue() {
    std::vector<std::optional<qint64>> now = list_.waitingScans();
    if (now == waiting_)
        return;
    if (list_.rowCount() != listRows_) {
        reset();
        return;
    }
    const size_t old = waiting_.size();
    if (now.size() > old && std::equal(waiting_.begin(), waiting_.end(), now.begin())) {
        beginInsertRows(QModelIndex(), listRows_ + int(old), listRows_ + int(now.size()) - 1);
        waiting_ = std::move(now);
        endInsertRows();
        return;
    }
    if (now.size() < old &&
        std::equal(now.begin(), now.end(), waiting_.end() - qsizetype(now.size()))) {
        beginRemoveRows(QModelIndex(), listRows_, listRows_ + int(old - now.size()) - 1);
        waiting_ = std::move(now);
        endRemoveRows();
        return;
    }
    reset();
}

int CheckListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : listRows_ + int(waiting_.size());
}

int CheckListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

RowMark CheckListModel::markOf(int row) const {
    if (row < listRows_)
        return list_.rowMark(row);
    return list_.waitingMark(waiting_[size_t(row - listRows_)]);
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount() || index.column() >= ColumnCount)
        return {};
    // The list may have lost rows that the model still announces, until its reset comes.
    const bool waiting = row >= listRows_;
    if (!waiting && row >= list_.rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (waiting)
            return index.column() == SNoColumn ? WaitingText
                                               : numberText(waiting_[size_t(row - listRows_)]);
        return index.column() == SNoColumn ? QString::number(list_.row(row).SNo)
                                           : numberText(list_.row(row).bookId);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::BackgroundRole: {
        if (waiting)
            return waitingBackground();
        const RowMark mark = markOf(row);
        if (mark.unknown)
            return ScanFeedback::background(ScanFeedback::Tone::Problem);
        if (mark.repeat)
            return ScanFeedback::background(ScanFeedback::Tone::Repeat);
        return {};
    }
    case Qt::ForegroundRole:
        return waiting ? QVariant(waitingForeground()) : QVariant();
    case Qt::AccessibleTextRole:
        return rowDescription(row);
    case UnknownRole:
        return markOf(row).unknown;
    case RepeatRole:
        return markOf(row).repeat;
    case WaitingRole:
        return waiting;
    default:
        return {};
    }
}

QVariant CheckListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case SNoColumn:
        return QStringLiteral("連番");
    case BookIdColumn:
        return QStringLiteral("Book_ID");
    default:
        return {};
    }
}

QString CheckListModel::rowDescription(int row) const {
    if (row < 0 || row >= rowCount())
        return QString();
    const QString bookId = data(index(row, BookIdColumn)).toString();
    QString text = row >= listRows_ ? QStringLiteral("送信待ち、Book_ID %1").arg(bookId)
                                    : QStringLiteral("連番 %1、Book_ID %2")
                                          .arg(data(index(row, SNoColumn)).toString(), bookId);
    const RowMark mark = markOf(row);
    if (mark.unknown)
        text += QStringLiteral("、未登録");
    if (mark.repeat)
        text += QStringLiteral("、重複");
    return text;
}
