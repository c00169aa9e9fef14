#pragma once

#include "check/CodeFile.h"
#include "check/LibraryIndex.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CheckList;

// A handheld reader's file into the check list. First the file is read and checked, and its
// codes are held against the library, on any thread and without the list (check()); what it
// holds is put to the librarian (question()); only then are its codes recorded in file order
// in one go (record(), CheckList::scanAll), with one summary at the end instead of a box per
// unknown number.
struct CodeFileImport {
    QString fileName;
    CodeFile file;
    // Codes the library does not know, as check() counted them; none when it was not read.
    std::optional<qsizetype> unknownFound;

    qsizetype recorded = 0;
    std::vector<std::pair<QString, int>> unknown; // number as the alert shows it, line
    std::vector<int> notCodes;                    // lines
    std::vector<int> isbnLines;                   // ISBN barcodes, recorded by their last digits

    // Reads and checks `fileName` (CodeFile::read) and counts its codes that `library` does not
    // know (none: not counted). Throws DbError, in Japanese and naming the file, for a file that
    // cannot be read or is no reader's file. Touches no list.
    static CodeFileImport check(const QString& fileName,
                                std::shared_ptr<const LibraryIndex> library);
    // 「N 件のコードを記録します。登録外 M 件、コードでない行 K 行」, to be answered はい or
    // いいえ.
    QString question() const;
    // Records the checked codes; `progress` hears (done, total). Nothing is recorded when the
    // file holds no code, or when recording fails (the error is thrown).
    void record(CheckList& list, const std::function<void(qsizetype, qsizetype)>& progress = {});
    // check() and record() without a question.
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
