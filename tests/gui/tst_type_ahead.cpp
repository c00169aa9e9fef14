// The desktop's "not registered" box on the real check window: whatever a reader types while the
// box is up, wherever the keyboard focus is, comes back as scans in the order typed.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "ReaderKeys.h"
#include "RecordingSound.h"
#include "SampleDatabases.h"
#include "gui/QtUserInteraction.h"
#include "gui/TBookchk.h"
#include "gui/TypeAheadBox.h"
#include "gui/XDBGrid.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

enum class Target { Focus, ScanField };

TypeAheadBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TypeAheadBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs `act` once, from the event loop, as soon as a box is up and focused, as a window manager
// focuses a new window.
void whenBoxOpens(std::function<void(TypeAheadBox&)> act) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        TypeAheadBox* box = openBox();
        if (!box)
            return;
        if (!box->isActiveWindow()) {
            box->activateWindow();
            return;
        }
        poll->deleteLater();
        poll->stop();
        act(*box);
    });
    poll->start(5);
}

// Keys as a reader types them: "\n" is Enter.
void typeKeys(QWidget* target, const QString& keys) {
    for (const QChar c : keys) {
        if (c == u'\n')
            QTest::keyClick(target, Qt::Key_Return);
        else
            QTest::keyClick(target, char(c.unicode()));
    }
}

QStringList ids(std::initializer_list<const char*> bookIds) {
    QStringList out;
    int sno = 0;
    for (const char* id : bookIds)
        out << QString::number(++sno) + u':' + QString::fromLatin1(id);
    return out;
}

} // namespace

class TypeAheadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopCase> desk;

    QString checkFile() const { return desk->checkFile(); }

private Q_SLOTS:
    void init() { desk = std::make_unique<DesktopCase>(); }
    void cleanup() { desk.reset(); }

    void typedIntoTheBoxBecomesTheNextScans_data() {
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("boxes");
        QTest::newRow("a code ended by Enter on the focused OK button")
            << Target::Focus << QStringLiteral("3\n") << ids({"5000", "3"}) << 1;
        QTest::newRow("Enter alone just closes the box")
            << Target::Focus << QStringLiteral("\n") << ids({"5000"}) << 1;
        QTest::newRow("codes after that Enter are scanned next, in order")
            << Target::Focus << QStringLiteral("3\n4\n5\n") << ids({"5000", "3", "4", "5"}) << 1;
        QTest::newRow("an unknown code typed on opens the box again")
            << Target::Focus << QStringLiteral("6000\n5\n7000\n\n8\n")
            << ids({"5000", "6000", "5", "7000", "8"}) << 3;
        QTest::newRow("keys still on their way to the scan field")
            << Target::ScanField << QStringLiteral("3\n4\n") << ids({"5000", "3", "4"}) << 1;
    }
    void typedIntoTheBoxBecomesTheNextScans() {
        QFETCH(Target, target);
        QFETCH(QString, keys);
        QFETCH(QStringList, stored);
        QFETCH(int, boxes);
        auto w = openCheckWindow();
        bool okHasFocus = false;
        QString caption;
        QString text;
        whenBoxOpens([&](TypeAheadBox& box) {
            okHasFocus = QApplication::focusWidget() == box.okButton();
            caption = box.windowTitle();
            text = box.findChild<QLabel*>(QStringLiteral("text"))->text();
            typeKeys(target == Target::Focus ? QApplication::focusWidget() : w->Edit1, keys);
        });
        typeScan(*w, QStringLiteral("5000"));
        QTRY_COMPARE(storedCheckList(checkFile()), stored);
        QVERIFY(!openBox());
        QVERIFY(okHasFocus);
        QCOMPARE(caption, QStringLiteral("図書点検"));
        QCOMPARE(text, QStringLiteral("この図書【5000】は図書館ソフトに登録されていません。\r\n"
                                      "この番号をメモして後で確認してください。"));
        QCOMPARE(desk->sound().played, std::vector<SoundEvent>(size_t(boxes), SoundEvent::Warning));
        QCOMPARE(w->Edit1->text(), QString());
        QCOMPARE(w->Label4->text(),
                 QStringLiteral("レコード件数：") + QString::number(stored.size()));
    }

    // A reader set to any suffix: the codes typed on while boxes are up come back in order,
    // each once; a Tab on no code and the LF of CR LF close no box and make no empty scan.
    void everyReaderSuffixEndsTheCodesTypedIntoTheBox_data() {
        QTest::addColumn<Suffix>("suffix");
        QTest::newRow("Enter") << Suffix::Enter;
        QTest::newRow("keypad Enter") << Suffix::KeypadEnter;
        QTest::newRow("line feed key") << Suffix::LineFeed;
        QTest::newRow("Ctrl+J") << Suffix::CtrlJ;
        QTest::newRow("CR LF") << Suffix::CrLf;
        QTest::newRow("Tab") << Suffix::Tab;
    }
    void everyReaderSuffixEndsTheCodesTypedIntoTheBox() {
        QFETCH(Suffix, suffix);
        auto w = openCheckWindow();
        whenBoxOpens([suffix](TypeAheadBox&) {
            QWidget* focus = QApplication::focusWidget();
            if (suffix == Suffix::CrLf)
                typeSuffix(focus, Suffix::LineFeed); // the LF of the code that opened the box
            if (suffix == Suffix::Tab)
                typeSuffix(focus, Suffix::Tab); // a Tab on no code goes nowhere
            for (const char* code : {"3", "6000", "4", "7000"})
                typeCode(focus, QString::fromLatin1(code), suffix);
            typeCode(focus, QStringLiteral("5"), suffix);
        });
        // The box opens within the CR; its LF arrives while the box is up.
        typeCode(w->Edit1, QStringLiteral("5000"), suffix == Suffix::CrLf ? Suffix::Enter : suffix);
        QTRY_COMPARE(storedCheckList(checkFile()), ids({"5000", "3", "6000", "4", "7000", "5"}));
        QVERIFY(!openBox());
        QCOMPARE(desk->sound().played, std::vector<SoundEvent>(3, SoundEvent::Warning));
        QCOMPARE(w->Edit1->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), w->Edit1);
    }

    void okCutsACodeShortAndGivesItBackToTheScanField() {
        auto w = openCheckWindow();
        whenBoxOpens([](TypeAheadBox& box) {
            typeKeys(QApplication::focusWidget(), QStringLiteral("12"));
            QTest::mouseClick(box.okButton(), Qt::LeftButton);
        });
        typeScan(*w, QStringLiteral("5000"));
        QTRY_COMPARE(w->Edit1->text(), QStringLiteral("12"));
        QCOMPARE(storedCheckList(checkFile()), ids({"5000"}));
        QVERIFY(!openBox());
    }

    void theWindowBelowTakesNoInputWhileTheBoxIsUp() {
        auto w = openCheckWindow();
        bool revealed = true;
        bool closed = true;
        whenBoxOpens([&](TypeAheadBox& box) {
            QTest::mouseDClick(w->Label6, Qt::LeftButton); // would reveal 「エクセル出力」
            revealed = w->Button2->isVisible();
            closed = w->close();
            QTest::mouseClick(box.okButton(), Qt::LeftButton);
        });
        typeScan(*w, QStringLiteral("5000"));
        QVERIFY(!revealed);
        QVERIFY(!closed);
        QCOMPARE(storedCheckList(checkFile()), ids({"5000"}));
    }
};

QTEST_MAIN(TypeAheadTest)
#include "tst_type_ahead.moc"
