// A reader's codes typed into the program's other windows, and into a question, are scans of the
// open check window; keys typed by hand there still go where they were typed; a destructive
// question answers No to Enter and Escape. The key events carry the window system's times, as
// X gives them.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "RecordingSound.h"
#include "SampleDatabases.h"
#include "gui/QtUserInteraction.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Keys sent to `window` as the window system delivers them: "\r" is Enter; `gapMs` between
// keys, the first after a long pause.
void typeInto(QWidget* window, const QString& keys, int gapMs) {
    static ulong time = 1000000;
    time += 10000;
    for (const QChar c : keys) {
        const int key = c == u'\r' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        press.setTimestamp(time);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        release.setTimestamp(time + 1);
        QCoreApplication::sendEvent(window->windowHandle(), &press);
        QCoreApplication::sendEvent(window->windowHandle(), &release);
        time += ulong(gapMs);
    }
}

QStringList ids(std::initializer_list<int> bookIds) {
    QStringList out;
    int sno = 0;
    for (const int id : bookIds)
        out << QString::number(++sno) + u':' + QString::number(id);
    return out;
}

// Runs `answer` on the question box once it is up and has the keyboard, activated as a window
// manager would (the offscreen platform activates nothing), polling from the event loop that
// the question runs.
void whenAsked(QObject* owner, const std::function<void(QMessageBox*)>& answer) {
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!box->isActiveWindow()) {
            box->activateWindow();
            return;
        }
        poll->stop();
        poll->deleteLater();
        answer(box);
    });
    poll->start(5);
}

} // namespace

class ReaderCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopCase> desk;

    QString checkFile() const { return desk->checkFile(); }

private Q_SLOTS:
    void init() { desk = std::make_unique<DesktopCase>(); }
    void cleanup() { desk.reset(); }

    void burstsInAnotherWindowAreScansAndHandTypingStaysThere() {
        auto w = openCheckWindow();
        QWidget other(w.get(), Qt::Window); // as the results window stands beside it
        auto* field = new QLineEdit(&other);
        (new QVBoxLayout(&other))->addWidget(field);
        auto* password = new QLineEdit(&other);
        password->setEchoMode(QLineEdit::Password);
        other.layout()->addWidget(password);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        field->setFocus();

        typeInto(&other, QStringLiteral("3\r4\r7\r"), 1);
        QCOMPARE(storedCheckList(checkFile()), ids({3, 4, 7}));
        QCOMPARE(field->text(), QString());
        // The feedback is the check window's; its scan field is left as it was.
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：3"));

        typeInto(&other, QStringLiteral("56\r"), 150);
        QTRY_COMPARE(field->text(), QStringLiteral("56"));
        typeInto(&other, QStringLiteral("8"), 1); // held a moment, then given back
        QTRY_COMPARE(field->text(), QStringLiteral("568"));
        QCOMPARE(storedCheckList(checkFile()), ids({3, 4, 7}));

        // A password is typed, however fast (a password manager).
        password->setFocus();
        typeInto(&other, QStringLiteral("pw7\r"), 1); // 7: a known book, were it scanned
        QCOMPARE(password->text(), QStringLiteral("pw7"));
        QCOMPARE(storedCheckList(checkFile()), ids({3, 4, 7}));
        field->setFocus();

        // Closed, the check window takes no more codes: they are typed.
        w->close();
        typeInto(&other, QStringLiteral("9\r"), 1);
        QTRY_COMPARE(field->text(), QStringLiteral("5689"));
    }

    // A code scanned while a question is up is a scan, never its answer; Enter and Escape
    // answer a destructive question No, only Y (with or without Alt) or a click says Yes.
    void aQuestionStaysUpAndSaysNoToEnter_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+Y") << int(Qt::Key_Y) << int(Qt::AltModifier) << true;
        QTest::newRow("Y") << int(Qt::Key_Y) << int(Qt::NoModifier) << true;
    }
    void aQuestionStaysUpAndSaysNoToEnter() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, yes);
        auto w = openCheckWindow();
        bool upAfterTheCode = false;
        bool noFirst = false;
        whenAsked(this, [&](QMessageBox* box) {
            noFirst = box->defaultButton() == box->button(QMessageBox::No) &&
                      QApplication::focusWidget() == box->button(QMessageBox::No);
            typeInto(box, QStringLiteral("6\r"), 1);
            upAfterTheCode = box->isVisible();
            QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        });
        const auto answer =
            ui().askDestructive(QStringLiteral("連番 1（Book_ID 2）を削除しますか？"));
        QVERIFY(upAfterTheCode);
        QCOMPARE(storedCheckList(checkFile()), ids({6}));
        QVERIFY(noFirst);
        QCOMPARE(answer, yes ? UserInteraction::Answer::Yes : UserInteraction::Answer::No);
    }

    // The navigator deletes the row it asked about, although a scan made while it asked
    // moved the list to the scan's new row.
    void theRowAskedAboutIsTheOneDeleted() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        typeScan(*w, QStringLiteral("2"));
        QString asked;
        whenAsked(this, [&](QMessageBox* box) {
            asked = box->text();
            typeInto(box, QStringLiteral("3\r"), 1);
            QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
        });
        auto* del = w->DBNavigator1->findChild<QWidget*>(QStringLiteral("nbDelete"));
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(asked, QStringLiteral("連番 2（Book_ID 2）を削除しますか？"));
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:1"), QStringLiteral("3:3")}));
    }
};

QTEST_MAIN(ReaderCaptureTest)
#include "tst_reader_capture.moc"
