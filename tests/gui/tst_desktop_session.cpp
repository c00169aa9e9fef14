// What the program sets up on the desktop: Qt's own texts in Japanese whatever the locale, and
// the setting that silences the alert sounds.
#include "DataFolder.h"
#include "data/AppSettings.h"
#include "gui/DesktopSession.h"
#include "gui/FileListInJapanese.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Checks the Japanese catalogue in a translator of its own, then a whole DesktopSession, then the
// sound setting. The default locale belongs to the whole process: the first slot leaves it at US
// English, so in a full run the second slot starts from there and puts the system's locale back at
// its end. The session lives in an inner block, so that what it set up can be compared while it
// exists and again once it is gone.
class DesktopSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtTextsAreJapaneseInAnEnglishLocale() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTranslator texts;
        QVERIFY(DesktopSession::loadQtJapanese(texts));
        // Installed before the box and the dialog are made, because their texts are looked up
        // through the installed translators.
        QVERIFY(QCoreApplication::installTranslator(&texts));

        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

        QFileDialog dialog;
        // A native dialog has no Qt labels inside; with Qt's own widgets the findChild() calls
        // below have something to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
        // A label that isn't found gives an empty string, so the comparison fails with both texts
        // shown instead of crashing on a null pointer.
        const auto label = [&](const char* name) {
            const auto* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            return l ? l->text() : QString();
        };
        QCOMPARE(label("lookInLabel"), QStringLiteral("アドレス:"));
        QCOMPARE(label("fileNameLabel"), QStringLiteral("ファイル名(&N):"));
        QCOMPARE(label("fileTypeLabel"), QStringLiteral("ファイルの種類:"));
        // If a comparison above fails, the slot returns before this line; QTranslator's destructor
        // then takes the translator out.
        QCoreApplication::removeTranslator(&texts);
    }

    // The session makes dates and the file dialog's types Japanese whatever the desktop's
    // language (the test also runs under en_US.UTF-8), and fills the texts the catalogue lacks.
    void datesAndTheTextsTheCatalogueLacksAreJapanese() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Varov")));
        QFile csv(dir.filePath(QStringLiteral("memo.CSV")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Three bytes ("1", CR, LF), which the size column must show as 「3 バイト」.
        csv.write("1\r\n");
        csv.close();
        {
            DesktopSession session;
            QCOMPARE(QLocale().toString(QDate(2026, 12, 19), QLocale::ShortFormat),
                     QStringLiteral("2026/12/19"));
            // The hour has no leading zero but the minutes do: 9 h 5 min becomes "9:05".
            QCOMPARE(QLocale().toString(QDateTime(QDate(2026, 12, 19), QTime(9, 5)),
                                        QLocale::ShortFormat),
                     QStringLiteral("2026/12/19 9:05"));
            QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder",
                                                 "All other platforms"),
                     QStringLiteral("フォルダー"));
            QCOMPARE(QCoreApplication::translate("QPrintSettingsOutput", "Pages"),
                     QStringLiteral("ページ指定"));
            // What the catalogue has stays the catalogue's.
            QCOMPARE(QCoreApplication::translate("QPrintSettingsOutput", "Pages from"),
                     QStringLiteral("先頭のページ"));

            // What the file dialog lists: its own model, behind the program's proxy.
            QFileSystemModel model;
            FileListInJapanese list;
            list.setSourceModel(&model);
            const QModelIndex root = list.mapFromSource(model.setRootPath(dir.path()));
            // QFileSystemModel reads the folder in the background, so the two rows arrive through
            // the event loop and have to be waited for.
            QTRY_COMPARE(list.rowCount(root), 2);
            list.sort(0);
            // The name read from the row decides which checks apply, so the test doesn't depend on
            // whether the folder or the file sorts first.
            for (int row = 0; row < 2; ++row) {
                const QString name = list.index(row, 0, root).data().toString();
                const QString type = list.index(row, 2, root).data().toString();
                const QString date = list.index(row, 3, root).data().toString();
                QCOMPARE(date, QFileInfo(dir.filePath(name))
                                   .lastModified()
                                   .toString(QStringLiteral("yyyy/MM/dd HH:mm")));
                if (name == QStringLiteral("Varov")) {
                    QCOMPARE(type, QStringLiteral("フォルダー"));
                } else {
                    QCOMPARE(list.index(row, 1, root).data().toString(),
                             QStringLiteral("3 バイト"));
                    // The exact type text isn't fixed here, just that no English "document" is
                    // left in it.
                    QVERIFY2(!type.contains(QStringLiteral("document")), qPrintable(type));
                }
            }
        }
        // The session ended with the block above, so translate() is back to giving the source
        // text.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"),
                 QStringLiteral("Folder"));
        QLocale::setDefault(QLocale::system());
    }

    void soundFollowsTheSetting_data() {
        // Null and empty differ here: isNull() picks out the row that stores nothing.
        QTest::addColumn<QString>("stored"); // null: never stored
        QTest::addColumn<bool>("on");
        QTest::newRow("on by default") << QString() << true;
        QTest::newRow("0 turns it off") << QStringLiteral("0") << false;
        QTest::newRow("Off turns it off") << QStringLiteral("Off") << false;
        QTest::newRow("1 turns it on") << QStringLiteral("1") << true;
    }
    void soundFollowsTheSetting() {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        DataFolder folder;
        folder.dm().FDConnectionHM.setDatabase(folder.file(QStringLiteral("HM.db3")));
        // The first row writes nothing, so what it compares is the default and not a stored value.
        if (!stored.isNull())
            folder.dm().settings().setValue(AppSettings::SoundEnabled, stored);
        QCOMPARE(DesktopSession::soundEnabled(), on);
    }
};

QTEST_MAIN(DesktopSessionTest)
#include "tst_desktop_session.moc"
