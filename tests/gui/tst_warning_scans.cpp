// A book found on the shelf that should not be there: discarded or deleted, or lent out and
// never booked back. The feedback turns the warning colour with the reason, and the scan has
// a tone of its own.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "RecordingSound.h"
#include "ScriptedInteraction.h"
#include "data/Connection.h"
#include "gui/ScanFeedback.h"
#include "gui/TBookchk.h"

#include <QDir>
#include <QtTest>

// Scans books through a real check window and compares the tone, the detail text and the sounds
// after each scan. The loan case takes another way in: it sends a prepared ScanOutcome through the
// check list's signal.
class WarningScansTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void booksThatShouldNotBeOnTheShelfAreWarnings() {
        DataFolder folder;
        ScriptedInteraction script;
        const QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
        // SQLite creates a missing file but not a missing directory, so the folder has to be there
        // first.
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(library);
        addBooks(library, 10);
        {
            // The connection lives in its own block, so it is gone before the check window opens
            // the library.
            Connection lib(QStringLiteral("lib"));
            lib.setDatabase(library);
            // Two different columns mark a book as gone, one with the number 1 and one with the
            // text 'True'. Books 5 and 6 carry one each and must give the same message.
            lib.execute(QStringLiteral("UPDATE BOOK SET haikiF = 1 WHERE BOOK_ID = 5;"
                                       "UPDATE BOOK SET sakujoF = 'True' WHERE BOOK_ID = 6"));
        }
        auto w = openCheckWindow();
        RecordingSound sounds;
        const QColor warning = ScanFeedback::background(ScanFeedback::Tone::Warning);
        for (const auto tone : {ScanFeedback::Tone::Known, ScanFeedback::Tone::Repeat,
                                ScanFeedback::Tone::Problem, ScanFeedback::Tone::Shelf})
            QVERIFY(ScanFeedback::background(tone) != warning);

        // A null detail means the detail text is not compared for that row; an empty list in heard
        // means the scan must be silent.
        struct Case {
            const char* scan;
            ScanFeedback::Tone tone;
            QString detail;
            std::vector<SoundEvent> heard;
        } cases[] = {
            {"3", ScanFeedback::Tone::Known, QString(), {}},
            {"5",
             ScanFeedback::Tone::Warning,
             QStringLiteral("除籍済みの本です"),
             {SoundEvent::Attention}},
            {"6",
             ScanFeedback::Tone::Warning,
             QStringLiteral("除籍済みの本です"),
             {SoundEvent::Attention}},
            // Seen again: still a warning, with the repeat said on the status line.
            {"5",
             ScanFeedback::Tone::Warning,
             QStringLiteral("除籍済みの本です"),
             {SoundEvent::Attention}},
            {"3", ScanFeedback::Tone::Repeat, QString(), {SoundEvent::Repeat}},
        };
        // The rows share one window and their order matters: the second 5 and the second 3 are
        // repeats because of the rows before them.
        for (const Case& c : cases) {
            sounds.played.clear();
            typeScan(*w, QString::fromLatin1(c.scan));
            QCOMPARE(w->Feedback->tone(), c.tone);
            if (!c.detail.isNull())
                QCOMPARE(w->Feedback->detailText(), c.detail);
            QCOMPARE(sounds.played, c.heard);
        }
        // Speaks of the last row, the second scan of book 3.
        QVERIFY(w->Feedback->statusText().contains(QStringLiteral("2回目")));

        // A book on loan, as the list tells of it.
        ScanOutcome onLoan;
        // Filled in by hand, so the window's reaction is tested without lending data in the
        // library.
        onLoan.recorded = true;
        onLoan.Book_ID = 7;
        onLoan.check = ScanOutcome::Check::Known;
        onLoan.held = true;
        onLoan.onLoan = true;
        onLoan.title = QStringLiteral("サンプル図書 7");
        onLoan.scanNumber = 1;
        sounds.played.clear();
        // The checks follow at once, so the window has to react within the emit itself.
        Q_EMIT w->checkList.scanRecorded(onLoan);
        QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Warning);
        QCOMPARE(w->Feedback->titleText(), QStringLiteral("サンプル図書 7"));
        QCOMPARE(w->Feedback->detailText(),
                 QStringLiteral("貸出中の本です（返却処理をしてください）"));
        QCOMPARE(sounds.played, std::vector<SoundEvent>{SoundEvent::Attention});
    }
};

QTEST_MAIN(WarningScansTest)
#include "tst_warning_scans.moc"
