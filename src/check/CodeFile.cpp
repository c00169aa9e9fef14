#include "check/CodeFile.h"

#include "data/DbError.h"
#include "util/ScanCode.h"
#include "util/ScanTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

enum class Utf16 { No, LittleEndian, BigEndian };

// UTF-16 by its byte-order mark or, without one, by the zero bytes that every character of the
// Latin range leaves on one side of each pair: a reader's digits and line ends are such.
Utf16 utf16Of(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return Utf16::LittleEndian;
    if (bytes.startsWith("\xFE\xFF"))
        return Utf16::BigEndian;
    const qsizetype pairs = std::min<qsizetype>(bytes.size(), 4096) / 2;
    if (pairs == 0 || bytes.size() % 2 != 0)
        return Utf16::No;
    qsizetype zeroFirst = 0, zeroSecond = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroFirst += bytes[2 * i] == 0;
        zeroSecond += bytes[2 * i + 1] == 0;
    }
    // Most pairs zero on one side and almost none on the other.
    if (zeroSecond * 10 >= pairs * 6 && zeroFirst * 20 <= pairs)
        return Utf16::LittleEndian;
    if (zeroFirst * 10 >= pairs * 6 && zeroSecond * 20 <= pairs)
        return Utf16::BigEndian;
    return Utf16::No;
}

// A code as a reader writes it: short, and mostly digits (a prefix or hyphens aside).
bool looksLikeCode(QStringView column) {
    if (column.isEmpty() || column.size() > 32)
        return false;
    const auto digits =
        std::count_if(column.begin(), column.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits * 2 >= column.size();
}

// A character no text file of a reader holds: controls other than tab, CR and LF, and the
// replacement character a decoder puts for bytes it could not read.
bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F || u == 0xFFFD;
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

QString CodeFile::decode(const QByteArray& bytes, bool* valid) {
    QByteArrayView view(bytes);
    const auto decoded = [&](QStringDecoder decoder, QByteArrayView from) {
        QString text = decoder(from);
        if (valid)
            *valid = !decoder.hasError();
        return text;
    };
    switch (utf16Of(view)) {
    case Utf16::LittleEndian:
        return decoded(QStringDecoder(QStringDecoder::Utf16LE, QStringConverter::Flag::Stateless),
                       view.startsWith("\xFF\xFE") ? view.sliced(2) : view);
    case Utf16::BigEndian:
        return decoded(QStringDecoder(QStringDecoder::Utf16BE, QStringConverter::Flag::Stateless),
                       view.startsWith("\xFE\xFF") ? view.sliced(2) : view);
    case Utf16::No:
        break;
    }
    if (view.startsWith("\xEF\xBB\xBF"))
        return decoded(QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless),
                       view.sliced(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(view);
    if (!utf8.hasError()) {
        if (valid)
            *valid = true;
        return text;
    }
    // Readers set up on Windows PCs write the PC's code page.
    return decoded(QStringDecoder("windows-31j", QStringConverter::Flag::Stateless), view);
}

namespace {

// The lines of `text` into `out`: what the check looks at always, the codes only with
// `collect` (a file that is refused costs no copy of its lines).
void readLines(const QString& text, CodeFile& out, bool collect) {
    qsizetype start = 0;
    int lineNo = 0;
    const qsizetype end = text.size();
    while (start < end) {
        qsizetype stop = start;
        while (stop < end && text[stop] != u'\r' && text[stop] != u'\n')
            ++stop;
        ++lineNo;
        QStringView line = QStringView(text).sliced(start, stop - start);
        // CR LF is one line break, a lone CR or LF one each.
        start = stop < end && text[stop] == u'\r' && stop + 1 < end && text[stop + 1] == u'\n'
                    ? stop + 2
                    : stop + 1;
        // An end-of-file mark that DOS tools put after the last line is no control.
        if (start >= end && line.endsWith(u'\x1A'))
            line.chop(1);
        if (!out.longLine && line.size() > CodeFile::MaxLineLength)
            out.longLine = lineNo;
        if (!out.controlLine && std::any_of(line.begin(), line.end(), isControl))
            out.controlLine = lineNo;
        if (line.trimmed().isEmpty())
            continue;
        ++out.lines;
        QStringView rest;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (line[i] == u',' || line[i] == u'\t') {
                rest = line.sliced(i + 1);
                line = line.first(i);
                break;
            }
        line = line.trimmed();
        out.codeLikeLines += looksLikeCode(line);
        out.digitLines +=
            std::any_of(line.begin(), line.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!collect)
            continue;
        const QString code = line.toString();
        CodeFile::Line l{lineNo, code, ScanDigits(code), IsIsbnBarcode(code),
                         rest.isEmpty() ? 0 : ParseScanTime(rest)};
        if (l.digits.isEmpty())
            out.notCodes.push_back(lineNo);
        else
            out.codes.push_back(std::move(l));
    }
}

// A zero byte outside UTF-16 is no text: its line, or 0. Such a file is not decoded at all,
// which also keeps a large binary file from costing a decoded copy.
int zeroByteLine(const QByteArray& bytes) {
    if (utf16Of(bytes) != Utf16::No)
        return 0;
    const void* zero = std::memchr(bytes.constData(), 0, size_t(bytes.size()));
    if (!zero)
        return 0;
    const qsizetype at = static_cast<const char*>(zero) - bytes.constData();
    return int(QByteArrayView(bytes).first(at).count('\n')) + 1;
}

} // namespace

CodeFile CodeFile::parse(const QByteArray& bytes) {
    CodeFile out;
    out.controlLine = zeroByteLine(bytes);
    if (out.controlLine)
        return out;
    const QString text = decode(bytes, &out.text);
    readLines(text, out, true);
    return out;
}

QString CodeFile::refusal() const {
    if (!text)
        return QStringLiteral("UTF-8・UTF-16・シフトJISのどれとしても読めない文字があります。");
    if (controlLine)
        return QStringLiteral("文字でないデータがあります（%1行目）。写真やプログラムなど、文字の"
                              "ファイルではありません。")
            .arg(controlLine);
    if (longLine)
        return QStringLiteral("%1行目が長すぎます（読み取り機の行は %2 文字までです）。")
            .arg(longLine)
            .arg(MaxLineLength);
    // A file without codes is said so by the summary; nothing of it is recorded anyway.
    if (digitLines > 0 && codeLikeLines * 2 < lines)
        return QStringLiteral("%1 行のうち、コードらしい行が %2 行しかありません。")
            .arg(lines)
            .arg(codeLikeLines);
    return {};
}

CodeFile CodeFile::read(const QString& fileName) {
    const QString name = QDir::toNativeSeparators(fileName);
    const auto notAReadersFile = [&](const QString& why) {
        return DbError(
            QStringLiteral("ファイル「%1」は読み取り機のファイルではないため、読み込み"
                           "ませんでした（何も記録していません）。\r\n%2\r\n読み取り機"
                           "から書き出したファイル（1行に1つのコード）を選んでください。")
                .arg(name, why));
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("ファイル「%1」を読めません。ファイルがあるか、読める場所かを"
                                     "確かめてください。\r\n詳細: %2")
                          .arg(name, file.errorString()));
    if (file.size() > MaxBytes)
        throw notAReadersFile(QStringLiteral("大きすぎます（%1 MB。読み取り機のファイルは多くても "
                                             "%2 MB です）。")
                                  .arg(megabytes(file.size()), megabytes(MaxBytes)));
    QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes) // grew while it was read
        throw notAReadersFile(QStringLiteral("大きすぎます（読み取り機のファイルは多くても %1 MB "
                                             "です）。")
                                  .arg(megabytes(MaxBytes)));
    if (file.error() != QFileDevice::NoError)
        throw DbError(QStringLiteral("ファイル「%1」を読めません。\r\n詳細: %2")
                          .arg(name, file.errorString()));
    // Checked first, and only a reader's file read line by line into codes.
    CodeFile checked;
    checked.controlLine = zeroByteLine(bytes);
    QString text;
    if (!checked.controlLine) {
        text = decode(bytes, &checked.text);
        bytes.clear();
        readLines(text, checked, false);
    }
    if (const QString why = checked.refusal(); !why.isEmpty())
        throw notAReadersFile(why);
    CodeFile out;
    out.text = checked.text;
    readLines(text, out, true);
    return out;
}
