#pragma once

#include "check/CheckList.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

// The check list as the grid shows it: the list's rows from what the check list keeps in
// memory, then this PC's scans that wait for the server. The rows stay while the server of a
// shared list is away, so the grid keeps showing the list as last read with the scans made
// meanwhile. It follows the check list's signals one for one: a scan, or rows other PCs added,
// is one rowsInserted; a waiting scan that reached the list changes in place; a reset only
// when the list was cleared, imported or changed by others. The Book_ID column is edited
// through the check list.
class CheckListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SNoColumn, BookIdColumn, ColumnCount };
    enum Role {
        UnknownRole = Qt::UserRole + 1, // bool: a number the library does not know
        RepeatRole,                     // bool: not the first scan of its number
        WaitingRole,                    // bool: a scan of this PC not yet on the server
    };
    // What a waiting scan shows in the sequence-number column: it has no number yet.
    static inline const QString WaitingText = QStringLiteral("送信待ち");
    // The look of a waiting row.
    static QColor waitingBackground();
    static QColor waitingForeground();

    explicit CheckListModel(CheckList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A book number typed into the grid: digits only (empty for none); anything else is refused
    // with an error.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Rows of the list itself; the waiting scans follow them.
    int listRows() const { return listRows_; }
    // The sequence number of a row of the list; 0 for a waiting scan.
    qint64 SNoAt(int row) const;
    // What a screen reader says of a row: its number, the book's number and its marks.
    QString rowDescription(int row) const;

private:
    void reset();
    RowMark markOf(int row) const;

    CheckList& list_;
    int listRows_ = 0; // the list's rows announced to the views
    int waiting_ = 0;  // and its waiting scans
};
