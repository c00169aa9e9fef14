// The CSV line splitter, reached through CSVToTable: the input is the text of a file that
// declares itself UTF-8, so every byte reaches the splitter as text (quotes, commas, line
// breaks of every kind, very long lines, many fields).
//
// Input: first byte chooses the table (bit 2) and the key columns (bits 0-1); the rest is the
// text.
#include "CsvHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    runCsvImport(data[0], "\xEF\xBB\xBF", data + 1, size - 1);
    return 0;
}
