// The one-line labels drawn at every scan: which texts may skip OpenType shaping (the costly
// part of laying out a title), and a long text cut to the label's width on its own layout.
#include "gui/PlainLabel.h"

#include <QFontMetricsF>
#include <QtTest>

class PlainLabelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatNeedsShaping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shaped");
        QTest::newRow("digits and Latin") << QStringLiteral("No.123 Tokyo 2026") << false;
        QTest::newRow("kana, kanji, full-width signs")
            << QStringLiteral("はらぺこあおむし（エリック・カール）　請求記号 913-ア") << false;
        QTest::newRow("Hangul syllables") << QStringLiteral("한국어") << false;
        QTest::newRow("an ideographic variation sequence (葛 with its selector)")
            << QStringLiteral("葛") + QString::fromUcs4(U"\U000E0100", 1) + QStringLiteral("飾")
            << true;
        QTest::newRow("a standard variation selector") << QStringLiteral("♥\uFE0F") << true;
        QTest::newRow("a combining voiced mark") << QStringLiteral("か\u3099") << true;
        QTest::newRow("a combining accent") << QStringLiteral("Cafe\u0301") << true;
        QTest::newRow("a joiner") << QStringLiteral("a\u200Db") << true;
        QTest::newRow("Arabic") << QStringLiteral("كتاب") << true;
        QTest::newRow("Devanagari") << QStringLiteral("पुस्तक") << true;
        QTest::newRow("Thai") << QStringLiteral("หนังสือ") << true;
    }
    void whatNeedsShaping() {
        QFETCH(QString, text);
        QFETCH(bool, shaped);
        QCOMPARE(needsShaping(text), shaped);
    }

    // Cut on the label's own layout: what is shown fits, ends in "…" and starts as the text.
    void aLongTextIsCutToTheWidth() {
        PlainLabel label;
        QFont f = label.font();
        f.setPixelSize(26);
        label.setFont(f);
        const QString title = QStringLiteral(
            "ぐりとぐら　ぐりとぐらのおきゃくさま　ぐりとぐらのえんそく　ぐりとぐらの1ねんかん");
        label.setText(title);
        QCOMPARE(label.elided(int(label.textWidth()) + 1), title);
        for (const int width : {300, 120, 30}) {
            const QString shown = label.elided(width);
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(title.startsWith(shown.chopped(1)));
            label.setText(shown);
            QVERIFY2(label.textWidth() <= width, qPrintable(QString::number(label.textWidth())));
            label.setText(title);
        }
        // A pair of surrogates is never split.
        const QString wide = QString::fromUcs4(U"\U00020B9F", 1).repeated(40);
        label.setText(wide);
        const QString shown = label.elided(200);
        QVERIFY(!shown.chopped(1).isEmpty());
        QVERIFY(!shown.chopped(1).back().isHighSurrogate());
    }
};

QTEST_MAIN(PlainLabelTest)
#include "tst_plain_label.moc"
