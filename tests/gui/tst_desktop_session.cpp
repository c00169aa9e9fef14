// What the program sets up on the desktop: Qt's own texts in Japanese whatever the locale, and
// the setting that silences the alert sounds.
#include "DataFolder.h"
#include "data/AppSettings.h"
#include "gui/DesktopSession.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class DesktopSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtTextsAreJapaneseInAnEnglishLocale() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTranslator texts;
        QVERIFY(DesktopSession::loadQtJapanese(texts));
        QVERIFY(QCoreApplication::installTranslator(&texts));

        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
        const auto label = [&](const char* name) {
            const auto* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
            return l ? l->text() : QString();
        };
        QCOMPARE(label("lookInLabel"), QStringLiteral("アドレス:"));
        QCOMPARE(label("fileNameLabel"), QStringLiteral("ファイル名(&N):"));
        QCOMPARE(label("fileTypeLabel"), QStringLiteral("ファイルの種類:"));
        QCoreApplication::removeTranslator(&texts);
    }

    void soundFollowsTheSetting_data() {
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
        if (!stored.isNull())
            folder.dm().settings().setValue(AppSettings::SoundEnabled, stored);
        QCOMPARE(DesktopSession::soundEnabled(), on);
    }
};

QTEST_MAIN(DesktopSessionTest)
#include "tst_desktop_session.moc"
