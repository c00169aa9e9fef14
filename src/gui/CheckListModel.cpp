/*
 * Presents a CheckList to Qt's views as one table: the list's rows first, then the scans that
 * still wait. The constructor ties the list's signals to Qt's begin/end calls, and listRows_ and
 * waiting_ hold the counts the views have been told of, which may differ from the list's own for a
 * moment. Row numbers below listRows_ belong to the list; from there on, listRows_ is subtracted
 * to get the place among the waiting scans. Edits go the other way, from setData into the list,
 * and the views hear of them through its signals.
 */
#include "gui/CheckListModel.h"

#include "data/DbError.h"
#include "gui/ScanFeedback.h"

#include <QColor>
#include <algorithm>
#include <limits>

namespace {

// An empty optional gives an empty cell, so a missing number stays distinct from 0, which shows as
// "0".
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
    connect(&list_, &CheckList::rowsReset, this, &CheckListModel::reset);
    // The list already holds the new rows when this arrives. listRows_ must change only between
    // begin and end, because rowCount() has to give the old count until beginInsertRows has run.
    connect(&list_, &CheckList::rowsInserted, this, [this](int first, int last) {
        beginInsertRows(QModelIndex(), first, last);
        listRows_ = list_.rowCount();
        endInsertRows();
    });
    // Removal takes two signals, since Qt must be told before the row goes; the count follows once
    // it has gone.
    connect(&list_, &CheckList::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(&list_, &CheckList::rowRemoved, this, [this](int) {
        listRows_ = list_.rowCount();
        endRemoveRows();
    });
    connect(&list_, &CheckList::rowChanged, this, [this](int) {
        // An edited number changes the marks of the other rows of both numbers too.
        if (listRows_ > 0)
            Q_EMIT dataChanged(index(0, 0), index(listRows_ - 1, ColumnCount - 1));
    });
    // Waiting scans are counted from 0 in the signal but sit below the list's rows: with 5 rows in
    // the list, waiting scan 0 is row 5 of the views.
    connect(&list_, &CheckList::waitingInserted, this, [this](int first, int last) {
        beginInsertRows(QModelIndex(), listRows_ + first, listRows_ + last);
        waiting_ = list_.waiting();
        endInsertRows();
    });
    connect(&list_, &CheckList::waitingAboutToBeRemoved, this, [this](int first, int last) {
        beginRemoveRows(QModelIndex(), listRows_ + first, listRows_ + last);
    });
    connect(&list_, &CheckList::waitingRemoved, this, [this](int, int) {
        waiting_ = list_.waiting();
        endRemoveRows();
    });
    connect(&list_, &CheckList::waitingBecameRow, this, [this] {
        // The same row of the views: its number and marks change.
        ++listRows_;
        // The total must come out unchanged, as no insert or remove is announced: 5 rows and 2
        // waiting become 6 and 1, still 7.
        waiting_ = list_.waiting();
        Q_EMIT dataChanged(index(listRows_ - 1, 0), index(listRows_ - 1, ColumnCount - 1));
    });
    // Plain assignment is enough here, as no view can be attached during construction.
    listRows_ = list_.rowCount();
    waiting_ = list_.waiting();
}

void CheckListModel::reset() {
    beginResetModel();
    listRows_ = list_.rowCount();
    waiting_ = list_.waiting();
    endResetModel();
}

int CheckListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : listRows_ + waiting_;
}

int CheckListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Checks the announced count and the list's own, because the list can already be shorter while a
// removal is under way. A row outside either gives 0.
qint64 CheckListModel::SNoAt(int row) const {
    return row >= 0 && row < listRows_ && row < list_.rowCount() ? list_.row(row).SNo : 0;
}

// Does not check the range; callers pass a row that lies within rowCount().
RowMark CheckListModel::markOf(int row) const {
    if (row < listRows_)
        return list_.rowMark(row);
    return list_.waitingMark(row - listRows_);
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == BookIdColumn && index.row() < listRows_)
        f |= Qt::ItemIsEditable;
    return f;
}

// Throws DbError for unusable text instead of returning false, so the caller has to be ready for
// it. Empty or blank text clears the number; 2147483647 is the largest accepted, and 2147483648 is
// refused. No dataChanged is sent from here.
bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString().trimmed();
    std::optional<qint64> book;
    if (!text.isEmpty()) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok || n < 0 || n > std::numeric_limits<qint32>::max())
            throw DbError(
                QStringLiteral("「%1」は図書番号として使えません。数字だけを入れてください。")
                    .arg(text));
        book = n;
    }
    list_.edit(SNoAt(index.row()), book);
    return true;
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount() || index.column() >= ColumnCount)
        return {};
    // With listRows_ 5 and waiting_ 2, row 6 is waiting scan 1. The check after this protects the
    // direct reads of the list below from counts that are out of date.
    const bool waiting = row >= listRows_;
    if (waiting ? row - listRows_ >= list_.waiting() : row >= list_.rowCount())
        return {}; // announced, not yet in the list's rows (a change on its way)
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (waiting)
            return index.column() == SNoColumn
                       ? WaitingText
                       : numberText(list_.waitingScans()[size_t(row - listRows_)].bookId);
        return index.column() == SNoColumn ? QString::number(list_.row(row).SNo)
                                           : numberText(list_.row(row).bookId);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::BackgroundRole: {
        if (waiting)
            return waitingBackground();
        // An unknown number wins over a repeat when a row has both marks; rowDescription names
        // both.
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
    // Goes through data(), so the spoken text matches what the cell shows.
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
