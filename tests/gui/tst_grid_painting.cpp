// What the check window draws again at a scan: the grid's scroll bar only when it looks
// different, and the one-line labels laid out once yet drawn as QLabel draws them.
#include "gui/GridScrollBar.h"
#include "gui/PlainLabel.h"

#include <QImage>
#include <QLabel>
#include <QtTest>

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class GridPaintingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row added at the end: the range grows by one and the value follows it, as in the grid.
    void theScrollBarIsDrawnAgainOnlyWhenItLooksDifferent_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("newTop"); // -1: follows the new last row
        QTest::addColumn<bool>("drawn");
        QTest::newRow("short list: the slider gets shorter") << 5 << -1 << true;
        QTest::newRow("long list: the slider stays on its pixels") << 100000 << -1 << false;
        QTest::newRow("long list scrolled to the top") << 100000 << 0 << true;
    }
    void theScrollBarIsDrawnAgainOnlyWhenItLooksDifferent() {
        QFETCH(int, rows);
        QFETCH(int, newTop);
        QFETCH(bool, drawn);
        const int page = 15;
        GridScrollBar bar(Qt::Vertical);
        bar.resize(16, 300);
        bar.setPageStep(page);
        bar.setRange(0, rows);
        bar.setValue(rows);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(bar.grab().size().isValid());
        QCoreApplication::processEvents();
        const QImage before = bar.grab().toImage();
        PaintCounter counter(&bar);
        {
            const GridScrollBar::Hold hold(&bar);
            bar.setRange(0, rows + 1);
            bar.setValue(newTop < 0 ? rows + 1 : newTop);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints > 0, drawn);
        // Not drawn only where drawing would have changed nothing.
        if (!drawn)
            QCOMPARE(bar.grab().toImage(), before);
    }

    // Drawn where QLabel draws the same text: aligned left or right, cut at the edge.
    void aPlainLabelLooksLikeAQLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::newRow("count") << QStringLiteral("レコード件数：1234")
                               << int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("progress, right") << QStringLiteral("点検済み 1,234 / 100,000 冊（1.2%）")
                                         << int(Qt::AlignRight | Qt::AlignVCenter);
        QTest::newRow("longer than the label")
            << QStringLiteral("とても長い書名の本がここに入ります、ラベルの幅を越えて続きます")
            << int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("empty") << QString() << int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    void aPlainLabelLooksLikeAQLabel() {
        QFETCH(QString, text);
        QFETCH(int, alignment);
        QWidget window;
        QFont font = window.font();
        font.setPixelSize(21);
        QLabel reference(&window);
        PlainLabel plain(&window);
        for (QLabel* label : {&reference, static_cast<QLabel*>(&plain)}) {
            label->setFont(font);
            label->setAlignment(Qt::Alignment(alignment));
            label->resize(300, 30);
            label->setText(QStringLiteral("前の文字列")); // laid out, then changed
        }
        plain.grab();
        reference.setText(text);
        plain.setText(text);
        const QImage drawn = plain.grab().toImage();
        QCOMPARE(drawn, reference.grab().toImage());
        QImage blank(drawn.size(), drawn.format());
        blank.fill(drawn.pixel(0, 0));
        QCOMPARE(drawn == blank, text.isEmpty()); // the text is there to compare
    }
};

QTEST_MAIN(GridPaintingTest)
#include "tst_grid_painting.moc"
