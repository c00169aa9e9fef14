/*
 * Decodes a file as UTF-8 and rewrites its line breaks in one pass, copying each run of characters
 * between breaks whole.
 */
#include "lookup/AnswerFile.h"

#include "platform/WinPath.h"

#include <QFile>

QString ReadAnswerFile(const QString& fileName) {
    QFile f(winpath::toLocal(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString text;
    {
        const QByteArray bytes = f.readAll();
        f.close();
        const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        text = QString::fromUtf8(bytes.constData() + start, bytes.size() - start);
    }
    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    const QChar* lineStart = p;
    while (p != end) {
        if (*p == u'\r' || *p == u'\n') {
            out.append(lineStart, p - lineStart);
            out += QStringLiteral("\r\n");
            // CR LF counts as one break; otherwise its LF would add an empty line.
            if (*p == u'\r' && p + 1 != end && p[1] == u'\n')
                ++p;
            lineStart = ++p;
        } else {
            ++p;
        }
    }
    // Ends a last line that has no break; text already ending in one gets no extra line.
    if (lineStart != end) {
        out.append(lineStart, end - lineStart);
        out += QStringLiteral("\r\n");
    }
    return out;
}
