// The rule that tells a barcode reader's codes from keys typed by hand, over a table of key
// timings: what becomes a code, what is typed (given back in order), what a pause does.
#include "gui/ReaderBurst.h"

#include <QtTest>

namespace {

using Key = ReaderBurst::Key;

// One key a character: "\r" Enter, "\n" the Linefeed key, "\t" Tab, "\x1b" Escape, "^" the
// Control key alone, "|" Ctrl+J, "J" with `ctrl` set Ctrl+J; any other character types itself.
Key keyOf(QChar c, qint64 time, bool ctrl = false) {
    Key k;
    k.time = time;
    k.text = QString(c);
    // The cases set the key code, and the text where it is not the character itself; the timing
    // rows compare that text, so a wrong one here would show as a wrong typed string.
    switch (c.unicode()) {
    case u'\r':
        k.key = Qt::Key_Return;
        break;
    case u'\n':
        k.key = 0x0a;
        break;
    case u'\t':
        k.key = Qt::Key_Tab;
        break;
    case 0x1b:
        k.key = Qt::Key_Escape;
        break;
    case u'^':
        k.key = Qt::Key_Control;
        // The Control key types nothing, so a "^" in a row can never appear in the typed column,
        // whether the key is passed on or dropped.
        k.text.clear();
        break;
    case u'|':
        k.key = Qt::Key_J;
        k.modifiers = Qt::ControlModifier;
        k.text = QStringLiteral("\n");
        break;
    default:
        // Qt's codes for letters, digits and ASCII punctuation equal the upper-case character: 'a'
        // becomes 0x41, Qt::Key_A, and '-' stays 0x2d, Qt::Key_Minus.
        k.key = QChar(c).toUpper().unicode();
        if (c.isUpper())
            k.modifiers = Qt::ShiftModifier;
    }
    // The modifier is added, not assigned, so the capital J keeps its Shift from above. With
    // Control held, J gives a line feed as its text and every other key gives none.
    if (ctrl) {
        k.modifiers |= Qt::ControlModifier;
        k.text = c == u'J' ? QStringLiteral("\n") : QString();
    }
    return k;
}

// Readable typed text: "⏎" for Enter, "⇥" for Tab, "␊" for a line feed, "⎋" for Escape.
QString shown(const QString& text) {
    QString out = text;
    // The marks stand in the expected column, and they keep control characters readable when a
    // comparison fails.
    out.replace(u'\r', u'⏎').replace(u'\t', u'⇥').replace(u'\n', u'␊').replace(QChar(0x1b), u'⎋');
    return out;
}

} // namespace

class ReaderBurstTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `keys` typed with `gaps` (milliseconds before each key; the first after a long pause),
    // with the gap at 30 ms: the codes scanned, and every other key typed, in order.
    void codesAndTypedKeys_data() {
        // A gap of 0 stands for the long pause, not for zero milliseconds; each row needs as many
        // gaps as keys.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("typed");

        QTest::newRow("a reader at 1 ms, Enter")
            << u"1234\r"_qs << QList<int>{0, 1, 1, 1, 1} << QStringList{u"1234"_qs} << u""_qs;
        QTest::newRow("a reader at 10 ms, with a late key of 12 ms")
            << u"1234\r"_qs << QList<int>{0, 10, 12, 10, 10} << QStringList{u"1234"_qs} << u""_qs;
        QTest::newRow("exactly the gap is still a burst")
            << u"12\r"_qs << QList<int>{0, 30, 30} << QStringList{u"12"_qs} << u""_qs;
        // The 2 arrives at exactly 30 ms and still belongs to the run, but Enter at 31 ms does not
        // end it, so 1 and 2 come back ahead of Enter.
        QTest::newRow("one millisecond over the gap is typed")
            << u"12\r"_qs << QList<int>{0, 30, 31} << QStringList{} << u"12⏎"_qs;
        QTest::newRow("typed by hand, 150 ms a key")
            << u"1234\r"_qs << QList<int>{0, 150, 150, 150, 150} << QStringList{} << u"1234⏎"_qs;
        QTest::newRow("a fast typist: 70 ms")
            << u"56\r"_qs << QList<int>{0, 70, 70} << QStringList{} << u"56⏎"_qs;
        QTest::newRow("codes back to back, no pause between them")
            << u"1\r2\r33\r"_qs << QList<int>{0, 1, 1, 1, 1, 1, 1}
            << QStringList{u"1"_qs, u"2"_qs, u"33"_qs} << u""_qs;
        QTest::newRow("CR LF: the line feed is the code's")
            << u"12\r\n7\r\n"_qs << QList<int>{0, 1, 1, 1, 1, 1, 1}
            << QStringList{u"12"_qs, u"7"_qs} << u""_qs;
        QTest::newRow("line feed and Tab end codes too")
            << u"5\n6\t7\r"_qs << QList<int>{0, 2, 2, 2, 2, 2}
            << QStringList{u"5"_qs, u"6"_qs, u"7"_qs} << u""_qs;
        // Control comes between the digits and the J of each suffix; it must not break the run, or
        // 12 would be typed instead of scanned.
        QTest::newRow("Ctrl+J typed with its Control key, as X delivers it")
            << u"12^|3^|"_qs << QList<int>{0, 1, 1, 1, 1, 1, 1} << QStringList{u"12"_qs, u"3"_qs}
            << u""_qs;
        QTest::newRow("a capital letter with its Shift key")
            << u"^A1\r"_qs << QList<int>{0, 1, 1, 1} << QStringList{u"A1"_qs} << u""_qs;
        QTest::newRow("letters and a hyphen of a code")
            << u"A1-23B\r"_qs << QList<int>{0, 1, 1, 1, 1, 1, 1} << QStringList{u"A1-23B"_qs}
            << u""_qs;
        QTest::newRow("fast letters without a digit are typed")
            << u"abc\r"_qs << QList<int>{0, 1, 1, 1} << QStringList{} << u"abc⏎"_qs;
        // Round brackets make thirteen gaps of 1 ms, one for each of the twelve path characters
        // and Enter; braces would make a list of the two numbers 13 and 1.
        QTest::newRow("a file name typed fast: a path is no code")
            << u"/tmp/x12.CSV\r"_qs << QList<int>(13, 1) << QStringList{} << u"/tmp/x12.CSV⏎"_qs;
        // The dot is no code character, and 12 follows it without a pause, so these digits cannot
        // begin a code although Enter comes 1 ms after them.
        QTest::newRow("a code must start after a pause, not within typed keys")
            << u"x.12\r"_qs << QList<int>{0, 1, 1, 1, 1} << QStringList{} << u"x.12⏎"_qs;
        QTest::newRow("after the typed run and a pause, a code again")
            << u"a.b99\r"_qs << QList<int>{0, 1, 1, 100, 1, 1} << QStringList{u"99"_qs}
            << u"a.b"_qs;
        // The 3 comes 100 ms after the 2, so 1 and 2 are given back as typed, and the 3 starts a
        // new run that Enter ends as a code.
        QTest::newRow("a pause inside a code: its head was typed")
            << u"123\r"_qs << QList<int>{0, 1, 100, 1} << QStringList{u"3"_qs} << u"12"_qs;
        QTest::newRow("Escape in a burst: the held keys are typed first")
            << u"12\x1b"_qs << QList<int>{0, 1, 1} << QStringList{} << u"12⎋"_qs;
        QTest::newRow("held keys that no suffix follows are typed")
            << u"123"_qs << QList<int>{0, 1, 1} << QStringList{} << u"123"_qs;
        QTest::newRow("Enter alone is typed")
            << u"\r"_qs << QList<int>{0} << QStringList{} << u"⏎"_qs;
        QTest::newRow("Tab alone moves the focus as typed")
            << u"\t"_qs << QList<int>{0} << QStringList{} << u"⇥"_qs;
        // The line feed here is 200 ms behind Enter, so it counts as a key of its own; in the CR
        // LF row above it comes after 1 ms and leaves no trace.
        QTest::newRow("a line feed long after a code is typed")
            << u"8\r\n"_qs << QList<int>{0, 1, 200} << QStringList{u"8"_qs} << u"␊"_qs;
        QTest::newRow("hand-typed digits, then a reader's code")
            << u"45\r9\r"_qs << QList<int>{0, 180, 160, 900, 1} << QStringList{u"9"_qs}
            << u"45⏎"_qs;
    }
    void codesAndTypedKeys() {
        QFETCH(QString, keys);
        QFETCH(QList<int>, gaps);
        QFETCH(QStringList, codes);
        QFETCH(QString, typed);
        // Stops a row with a wrong number of gaps before gaps[i] is read out of range.
        QCOMPARE(gaps.size(), keys.size());
        ReaderBurst burst(30);
        QStringList gotCodes;
        QString gotTyped;
        qint64 time = 100000;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Turns the gaps into rising absolute times: 0, 1, 1 gives 110000, 110001 and 110002.
            // The pause of 10000 ms is far over the 30 ms gap, so the first key starts fresh.
            time += gaps[i] == 0 ? 10000 : gaps[i];
            const Key key = keyOf(keys[i], time);
            const ReaderBurst::Result r = burst.press(key);
            // The keys given back are older than the one just pressed, so they are added before
            // the step is looked at; the other way round, "12" and a late Enter would read "⏎12".
            for (const Key& k : r.typed)
                gotTyped += k.text;
            switch (r.step) {
            case ReaderBurst::Step::Pass:
                gotTyped += key.text;
                break;
            case ReaderBurst::Step::Code:
                gotCodes << r.code;
                break;
            // Nothing is recorded for these two. A held key turns up later in a code, in a
            // result's typed keys or in takeHeld(); a swallowed one belongs to neither column.
            case ReaderBurst::Step::Hold:
            case ReaderBurst::Step::Swallow:
                break;
            }
        }
        // No key came: the held ones are given back (the window's timer).
        for (const Key& k : burst.takeHeld())
            gotTyped += k.text;
        QCOMPARE(gotCodes, codes);
        QCOMPARE(shown(gotTyped), typed);
        // Taking the held keys must also empty the store, or a later call would give them back
        // twice.
        QVERIFY(!burst.holding());
    }

    void ctrlKeysOfTheReaderTable() {
        // Ctrl+J ends a code as a line feed; Ctrl with a digit is no code character.
        ReaderBurst burst(30);
        // A lone digit after no earlier key may be the start of a code, so it is held rather than
        // passed.
        QCOMPARE(burst.press(keyOf(u'4', 1000)).step, ReaderBurst::Step::Hold);
        const ReaderBurst::Result r = burst.press(keyOf(u'J', 1001, true));
        QCOMPARE(r.step, ReaderBurst::Step::Code);
        QCOMPARE(r.code, QStringLiteral("4"));
        // Built without the ctrl argument, so the text is still "5" and only the modifier tells
        // this key from the 4 held above. At 5000 it is 3999 ms behind the last key, so no earlier
        // run affects the result.
        Key ctrl5 = keyOf(u'5', 5000);
        ctrl5.modifiers = Qt::ControlModifier;
        QCOMPARE(burst.press(ctrl5).step, ReaderBurst::Step::Pass);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(ReaderBurstTest)
#include "tst_reader_burst.moc"
