#pragma once

#include "check/CodeFile.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class CheckList;

// A handheld reader's file into the check list: every code recorded in file order in one go
// (CheckList::scanAll), and one summary for the librarian at the end instead of a box per
// unknown number.
struct CodeFileImport {
    QString fileName;
    qsizetype recorded = 0;
    std::vector<std::pair<QString, int>> unknown; // number as the alert shows it, line
    std::vector<int> notCodes;                    // lines
    std::vector<int> isbnLines;                   // ISBN barcodes, recorded by their last digits

    // Reads `fileName` and records its codes; `progress` hears (done, total). Nothing is
    // recorded when the file holds no code, or when recording fails (the error is thrown).
    static CodeFileImport run(CheckList& list, const QString& fileName,
                              const std::function<void(qsizetype, qsizetype)>& progress = {});
    // Shows summary() through the user interaction.
    void report() const;
    // 「登録外 N 件」 with the numbers and their lines, the lines that are no code, the ISBN
    // barcodes.
    QString summary() const;

    // Unknown numbers listed one by one in the box; the rest are counted.
    static constexpr int Listed = 100;
};
