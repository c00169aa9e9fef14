/*
 * Splits a Windows-style argument tail into a list in one pass over the text, and hands that list
 * to a detached QProcess, so no shell interprets it.
 */
#include "platform/ProcessStarter.h"

#include <QProcess>

QStringList splitWindowsArguments(const QString& text) {
    QStringList args;
    QString current;
    bool inArgument = false; // a quote alone makes an argument, even an empty one
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'\\') {
            // The whole run is counted first, because its meaning depends on whether a quote
            // follows it.
            qsizetype slashes = 0;
            while (i < n && text[i] == u'\\') {
                ++slashes;
                ++i;
            }
            inArgument = true;
            if (i < n && text[i] == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote then opens or closes a group.
                current += QString(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    current += u'"';
                    ++i;
                }
                // an even count leaves the quote to the next round
            } else {
                current += QString(slashes, u'\\');
            }
        } else if (c == u'"') {
            inArgument = true;
            // Grouping stays on after a doubled quote: "a""b" is the single argument a"b.
            if (quoted && i + 1 < n && text[i + 1] == u'"') {
                current += u'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            // Repeated blanks add nothing, as the flag is already cleared.
            if (inArgument) {
                args << current;
                current.clear();
                inArgument = false;
            }
            ++i;
        } else {
            current += c;
            inArgument = true;
            ++i;
        }
    }
    if (inArgument)
        args << current;
    return args;
}

bool DetachedProcessStarter::startDetached(const QString& program, const QString& argumentText) {
    return QProcess::startDetached(program, splitWindowsArguments(argumentText));
}
