#pragma once

class Table;

// Binds a data-aware screen of the family to a table.
struct DataSource {
    Table* dataSet = nullptr;
};
