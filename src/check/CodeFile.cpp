#include "check/CodeFile.h"

#include "data/DbError.h"
#include "util/ScanCode.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

QString CodeFile::decode(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(view.sliced(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(view);
    if (!utf8.hasError())
        return text;
    // Readers set up on Windows PCs write the PC's code page.
    QStringDecoder ansi("windows-31j", QStringConverter::Flag::Stateless);
    return ansi(view);
}

CodeFile CodeFile::parse(const QByteArray& bytes) {
    const QString text = decode(bytes);
    CodeFile out;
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
        if (line.trimmed().isEmpty())
            continue;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (line[i] == u',' || line[i] == u'\t') {
                line = line.first(i);
                break;
            }
        const QString code = line.trimmed().toString();
        Line l{lineNo, code, ScanDigits(code), IsIsbnBarcode(code)};
        if (l.digits.isEmpty())
            out.notCodes.push_back(lineNo);
        else
            out.codes.push_back(std::move(l));
    }
    return out;
}

CodeFile CodeFile::read(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("ファイル %1 を読めません。%2")
                          .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return parse(file.readAll());
}
