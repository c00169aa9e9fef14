// A handheld reader's file of any bytes: it is read or refused, never more. The codes come in
// file order with their line numbers, each through the scan rule, and what the check counts
// agrees with what was read.
//
// Input: the file's bytes.
#include "FuzzSupport.h"

#include "check/CodeFile.h"
#include "util/ScanCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const CodeFile f = CodeFile::parse(bytes);
    (void)f.refusal();
    int last = 0;
    size_t notCode = 0;
    for (const CodeFile::Line& l : f.codes) {
        while (notCode < f.notCodes.size() && f.notCodes[notCode] < l.line)
            last = f.notCodes[notCode++];
        if (l.line <= last)
            fuzz::fail("codes out of file order", QString::number(l.line));
        last = l.line;
        if (l.digits.isEmpty() || l.digits != ScanDigits(l.code))
            fuzz::fail("a code is not the scan rule's", l.code + u" -> " + l.digits);
    }
    if (qsizetype(f.codes.size() + f.notCodes.size()) != f.lines || f.codeLikeLines > f.lines ||
        f.digitLines != qsizetype(f.codes.size()))
        fuzz::fail("the check's counts disagree with the lines read");
    return 0;
}
