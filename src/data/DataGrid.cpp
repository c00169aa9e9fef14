/*
 * Answers column and record queries from the table's current state, giving nullptr, empty text or
 * 0 while the table is absent or closed. A walk calls first() once, then next() for each further
 * record.
 */
#include "data/DataGrid.h"

#include "data/Table.h"

Field* TableGrid::columnField(int column) const {
    if (!table_ || !table_->active())
        return nullptr;
    return table_->findField(columns_[size_t(column)].fieldName);
}

QString TableGrid::columnDisplayText(int column) const {
    Field* f = columnField(column);
    return f ? f->displayText() : QString();
}

int TableGrid::recordCount() const {
    return table_ && table_->active() ? table_->recordCount() : 0;
}

void DataGrid::first() {
    if (Table* t = dataSet(); t && t->active())
        t->first();
}

void DataGrid::next() {
    if (Table* t = dataSet())
        t->next(); // a data set closed under the walk fails here
}
