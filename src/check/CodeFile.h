#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// A file of codes as a handheld reader hands it over: one code per line (CR, LF or CR LF),
// UTF-8 with or without a byte-order mark or else code page 932; blank lines skipped; a second
// column after a comma or a tab (a time stamp) ignored. Each code goes through the scan rule
// as a typed one; a line without a digit is no code.
struct CodeFile {
    struct Line {
        int line = 0;      // 1-based line number in the file
        QString code;      // the first column, trimmed
        QString digits;    // the scan rule's number
        bool isbn = false; // an ISBN barcode, recorded by its last digits
    };
    std::vector<Line> codes;   // in file order
    std::vector<int> notCodes; // line numbers of lines that hold no digit

    static CodeFile parse(const QByteArray& bytes);
    // Throws DbError naming the file when it cannot be read.
    static CodeFile read(const QString& fileName);
    // The text of the bytes: UTF-8 (a byte-order mark dropped) when they are valid UTF-8,
    // else code page 932.
    static QString decode(const QByteArray& bytes);
};
