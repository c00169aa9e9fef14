#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// A file of codes as a handheld reader hands it over: one code per line (CR, LF or CR LF),
// UTF-8 with or without a byte-order mark, UTF-16 with or without one, or else code page 932;
// blank lines skipped; what follows the code after a comma or a tab is its time stamp when it
// reads as one (ParseScanTime), and is otherwise ignored. Each code goes through the scan rule
// as a typed one; a line without a digit is no code.
//
// A file is checked before anything of it counts: one larger than a reader writes, one that is
// no text (a photo, a program), one with lines far longer than a reader's, or one in which
// fewer than half the lines look like a reader's codes, is no reader's file.
struct CodeFile {
    struct Line {
        int line = 0;      // 1-based line number in the file
        QString code;      // the first column, trimmed
        QString digits;    // the scan rule's number
        bool isbn = false; // an ISBN barcode, recorded by its last digits
        qint64 at = 0;     // when it was scanned, from its time stamp (ms since 1970); 0: unknown
    };
    std::vector<Line> codes;   // in file order
    std::vector<int> notCodes; // line numbers of lines that hold no digit

    // What the check looks at.
    bool text = true;            // no bytes that the encoding taken cannot read
    int controlLine = 0;         // the first line with a control character or a zero byte; 0: none
    int longLine = 0;            // the first line longer than MaxLineLength; 0: none
    qsizetype lines = 0;         // lines that are not blank
    qsizetype codeLikeLines = 0; // of them, those whose first column looks like a code
    qsizetype digitLines = 0;    // and those with a digit in it: codes by the scan rule

    // A reader's file is far smaller: 100,000 codes with a time stamp take about 3 MB, a
    // million 31 MB.
    static constexpr qint64 MaxBytes = 32ll * 1024 * 1024;
    // Characters of a line: a code and a time stamp take a few dozen.
    static constexpr int MaxLineLength = 256;

    static CodeFile parse(const QByteArray& bytes);
    // Reads `fileName` and checks it. Throws DbError naming the file when it cannot be read or
    // is no reader's file, saying why in Japanese; nothing is read of a file that is too large.
    static CodeFile read(const QString& fileName);
    // Why the parsed bytes are no reader's file, in Japanese; empty when they are one.
    QString refusal() const;
    // The text of the bytes: UTF-16 when they say so (a byte-order mark, or the zero bytes of
    // Latin text in it), UTF-8 (a byte-order mark dropped) when they are valid UTF-8, else code
    // page 932. `valid` receives whether they were valid in the encoding taken.
    static QString decode(const QByteArray& bytes, bool* valid = nullptr);
};
