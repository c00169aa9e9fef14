#pragma once

#include "data/Connection.h"
#include "data/Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Table;

// Told about changes of a table's rows, for views (grid models) over it.
class TableObserver {
public:
    virtual ~TableObserver() = default;
    virtual void tableReset(Table&) {} // opened, closed, reloaded
    virtual void rowInserted(Table&, int /*row*/) {}
    virtual void rowRemoved(Table&, int /*row*/) {}
    virtual void rowChanged(Table&, int /*row*/) {}
    virtual void currentChanged(Table&, int /*row*/) {}
};

// A table object: a table of a database presented in the order of its index fields, with
// declared fields (or the columns the table has), a current record, editing, events, and
// cached updates that are applied in one go.
//
// Only the row ids in order are held in memory; a record's values are read when needed, so
// a list of a million rows opens quickly and stays small.
class Table : public DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Table(Connection& connection, QString componentName, QString tableName = QString(),
          QString indexFieldNames = QString());
    ~Table() override;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const QString& name() const { return name_; }
    Connection& connection() const { return *connection_; }
    const QString& tableName() const { return tableName_; }
    void setTableName(const QString& tableName);
    // "Book_ID;yoyaku_No"
    QString indexFieldNames() const { return indexFields_.join(u';'); }
    const QStringList& indexFields() const { return indexFields_; }
    void setIndexFieldNames(const QString& names);

    // Declared fields. Without any, the table presents the columns it has when opened.
    Field& addField(const FieldDef& def);
    bool hasDeclaredFields() const { return declared_; }
    int fieldCount() const { return int(fields_.size()); }
    Field& field(int i) const { return *fields_[size_t(i)]; }
    // Matched without regard to case; throws when there is none.
    Field& fieldByName(const QString& name) const;
    Field* findField(const QString& name) const;

    // Events.
    std::function<void(Table&)> beforeInsert; // may throw SilentAbort to refuse the insert
    std::function<void(Table&)> afterOpen;
    std::function<void(Table&)> afterPost;
    std::function<void(Table&)> afterDelete;
    std::function<void(Table&)> onCalcFields;

    void open();
    void close() override;
    bool active() const override { return state_ != State::Inactive; }
    State state() const { return state_; }
    // Reads the rows again, keeping the current record where possible.
    void refresh();
    int recordCount() const { return int(order_.size()); }
    bool isEmpty() const { return order_.empty(); }
    // Index of the current record, -1 when there is none.
    int recNo() const { return pos_; }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);

    void append();
    void insert() { append(); }
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // Deletes every row of the table in the database.
    void emptyTable();

    // Looks for the record whose first index fields equal `values` and makes it current.
    bool findKey(const QVariantList& values);

    void setCachedUpdates(bool on);
    bool cachedUpdates() const { return cached_; }
    bool updatesPending() const { return !log_.empty(); }
    void applyUpdates();  // writes every cached change in one go; all or nothing
    void commitUpdates(); // forgets the applied changes
    void cancelUpdates(); // drops the cached changes

    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }
    void addObserver(TableObserver* observer);
    void removeObserver(TableObserver* observer);

    // Calls `record` with the values (by field index, calculated fields filled) of every record
    // from the current one to the end, in order, then leaves the table at its end. One
    // statement for the whole pass, so exporting a large table costs little per record.
    void forEachToEnd(const std::function<void(const std::vector<QVariant>&)>& record);

    // A value of any row without moving the current record (for views).
    QVariant valueAt(int row, int fieldIndex) const;

    // Used by Field.
    QVariant bufferValue(int fieldIndex) const;
    void setBufferValue(int fieldIndex, const QVariant& value);

private:
    using Buffer = std::vector<QVariant>;
    enum class Change { Insert, Edit, Delete };
    // The insert statement of the last set of stored fields, reused while cached rows are applied.
    struct InsertPlan {
        std::vector<int> fields;
        Statement* statement = nullptr;
    };

    void checkActive() const;
    void forgetCachedChanges();
    // Matches declared fields to columns, or builds fields from columns.
    void bindFields(const TableLayout& layout);
    void opened(); // what every opening ends with
    void loadOrder();
    void loadCurrent();
    Buffer fetch(qint64 id) const;
    Buffer fetchFromDb(qint64 id) const;
    Buffer bufferFrom(const Statement& st, int firstColumn) const;
    void readAhead();
    void calculate(Buffer& buffer) const;
    int positionOf(qint64 id) const;
    void placeRow(qint64 id);
    qint64 insertRow(const Buffer& buffer, InsertPlan* plan = nullptr);
    // New rows written in statements of many rows each.
    void insertRows(const std::vector<const Buffer*>& rows, InsertPlan& plan);
    // Edited rows written in statements of many rows each where the engine takes them.
    void updateRows(const std::vector<qint64>& ids);
    // True when the buffers hold the same stored values.
    bool storedEqual(const Buffer& a, const Buffer& b) const;
    void updateRow(qint64 id, const Buffer& before, const Buffer& after);
    QString keyOf(const Buffer& buffer, int count) const;
    bool keyComplete(const Buffer& buffer) const;
    void checkRequired(const Buffer& buffer) const;
    template <typename Call> void notify(Call call);
    void notifyReset();
    void notifyInserted(int row);
    void notifyRemoved(int row);
    void notifyChanged(int row);
    void notifyCurrent();
    bool keyFieldsAreRowid() const;

    Connection* connection_;
    QString name_;
    QString tableName_;
    QStringList indexFields_;
    bool declared_ = false;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<int> columnOf_; // field index -> column index in the select list, -1 calculated
    QStringList columns_;       // stored columns, in select order
    QString selectList_;
    bool sortedByRowid_ = false;
    QString rowid_;       // SQL naming a row for good (SQLite's rowid, a server's key)
    QString rowidAlias_;  // the column that is the row id, if any
    int rowidField_ = -1; // the field of that column

    State state_ = State::Inactive;
    std::vector<qint64> order_; // row ids in index order; negative ids are cached new rows
    size_t dbRows_ = 0;         // how many leading entries of order_ come from the database
    int pos_ = -1;
    int lastFound_ = -2; // the record findKey() found last
    bool eof_ = true;
    bool bof_ = true;
    Buffer current_;
    Buffer editBuffer_;
    const Buffer* active_ = &current_; // what the fields read and write
    mutable std::unordered_map<qint64, Buffer> fetchCache_;

    bool cached_ = false;
    qint64 nextPendingId_ = -1;
    std::unordered_map<qint64, Buffer> pending_;     // cached new rows
    std::unordered_map<qint64, Buffer> edits_;       // cached edits of stored rows (after values)
    std::unordered_map<qint64, Buffer> originals_;   // their values before the first edit
    std::unordered_map<QString, qint64> cachedKeys_; // key text -> id, for cached rows
    std::unordered_set<qint64> keyMoved_;            // stored rows whose key a cached edit changed
    std::vector<std::pair<Change, qint64>> log_;

    int disabled_ = 0;
    bool changedWhileDisabled_ = false;
    std::vector<TableObserver*> observers_;
};
