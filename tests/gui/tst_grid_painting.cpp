// What the check window draws again at a scan: the grid's scroll bar only when it looks
// different, and the one-line labels laid out once yet drawn as QLabel draws them.
#include "gui/GridScrollBar.h"
#include "gui/PlainLabel.h"

#include <QImage>
#include <QLabel>
#include <QScreen>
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

    // A line changed in place draws again only the part that changed: what is on the screen
    // afterwards is what drawing the whole new line gives, with nothing of the old left over.
    void aChangedLineLeavesNothingOfTheOldOnScreen_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("alignment");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        QTest::newRow("last digit") << QStringLiteral("レコード件数：1234")
                                    << QStringLiteral("レコード件数：1235") << left;
        QTest::newRow("one digit more") << QStringLiteral("レコード件数：99")
                                        << QStringLiteral("レコード件数：100") << left;
        QTest::newRow("one digit less") << QStringLiteral("サンプル図書 100")
                                        << QStringLiteral("サンプル図書 99") << left;
        QTest::newRow("right: inside, same width")
            << QStringLiteral("点検済み 12 / 10 冊（1.2%）")
            << QStringLiteral("点検済み 13 / 10 冊（1.3%）") << right;
        QTest::newRow("right: wider") << QStringLiteral("点検済み 999 / 100,000 冊（0.9%）")
                                      << QStringLiteral("点検済み 1,000 / 100,000 冊（1.0%）")
                                      << right;
        QTest::newRow("centred") << QStringLiteral("No.7") << QStringLiteral("No.71")
                                 << int(Qt::AlignHCenter | Qt::AlignVCenter);
        QTest::newRow("cut at the edge")
            << QStringLiteral("とても長い書名の本がここに入ります、ラベルの幅を越えて続きます 1")
            << QStringLiteral("とても長い書名の本がここに入ります、ラベルの幅を越えて続きます 2")
            << left;
        QTest::newRow("all different") << QStringLiteral("ISBNのバーコードです")
                                       << QStringLiteral("サンプル図書 3") << left;
        QTest::newRow("to empty") << QStringLiteral("No.3") << QString() << left;
        QTest::newRow("from empty") << QString() << QStringLiteral("No.3") << left;
        QTest::newRow("right to left") << QStringLiteral("No.3 \u05d0\u05d1")
                                       << QStringLiteral("No.4 \u05d0\u05d1") << left;
    }
    void aChangedLineLeavesNothingOfTheOldOnScreen() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, alignment);
        // Two windows alike; in one the line changes in place, the other draws it whole.
        struct Shown {
            QWidget window;
            PlainLabel* label = new PlainLabel(&window);
        };
        Shown inPlace, whole;
        for (Shown* s : {&inPlace, &whole}) {
            s->window.resize(320, 60);
            s->window.setAutoFillBackground(true);
            QPalette pal = s->window.palette();
            pal.setColor(QPalette::Window, QColor(199, 250, 241));
            s->window.setPalette(pal);
            QFont font = s->window.font();
            font.setPixelSize(26);
            font.setBold(true);
            s->label->setFont(font);
            s->label->setAlignment(Qt::Alignment(alignment));
            s->label->setGeometry(10, 10, 300, 36);
        }
        inPlace.label->setText(before);
        inPlace.window.show();
        whole.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inPlace.window));
        QVERIFY(QTest::qWaitForWindowExposed(&whole.window));
        QCoreApplication::processEvents();
        inPlace.label->setLine(after);
        whole.label->setText(after);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(inPlace.label->text(), after);
        // What each window's backing store holds, not a fresh rendering.
        const auto onScreen = [](QWidget& w) {
            return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(
                QImage::Format_RGB32);
        };
        const QImage shown = onScreen(inPlace.window);
        QVERIFY(!shown.isNull());
        QCOMPARE(shown, onScreen(whole.window));
    }
};

QTEST_MAIN(GridPaintingTest)
#include "tst_grid_painting.moc"
