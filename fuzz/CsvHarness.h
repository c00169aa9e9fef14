#pragma once

#include <cstddef>
#include <cstdint>

// Runs CSVToTable on a file holding exactly `size` bytes of `data` (after `prefix`), into one of
// two tables chosen by `mode`, and checks what the import promises: the table is left closed and
// out of cached mode, and an import that fails leaves the table as it was.
void runCsvImport(uint8_t mode, const char* prefix, const uint8_t* data, size_t size);
