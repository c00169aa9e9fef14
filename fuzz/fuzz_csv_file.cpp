// CSVToTable reading a whole file as it comes: byte-order marks (UTF-8, UTF-16 LE and BE), the
// Japanese code page without one, broken multi-byte sequences, odd lengths.
//
// Input: first byte chooses the table (bit 2) and the key columns (bits 0-1); the rest is the
// file.
#include "CsvHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    runCsvImport(data[0], "", data + 1, size - 1);
    return 0;
}
