// The results window opened from the check window, offscreen: scope, sections, refresh while
// scanning goes on, and the exports of the missing list.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "StockFixture.h"
#include "gui/TBookchk.h"
#include "gui/TResults.h"
#include "gui/XDBGrid.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTabWidget>
#include <QtTest>
#include <memory>

class ResultsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    // The family names the file with a capital D; the check window asks for "VelNdata.db3".
    QString library() const { return folder->file(QStringLiteral("Varov/VelNData.db3")); }

    QStringList tabTexts(const TResults& r) const {
        QStringList out;
        for (int i = 0; i < r.Tabs->count(); ++i)
            out << r.Tabs->tabText(i);
        return out;
    }

    TResults* openResults(TBookchk& w) {
        QTest::mouseClick(w.Button5, Qt::LeftButton);
        return w.findChild<TResults*>();
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        createStockLibrary(library());
    }
    void cleanup() {
        script.reset();
        folder.reset();
    }

    void buttonSitsInFreeSpaceOfTheCheckWindow() {
        auto w = openCheckWindow();
        QTest::mouseDClick(w->Label6, Qt::LeftButton); // reveal the hidden buttons too
        QCOMPARE(w->Button5->text(), QStringLiteral("点検結果"));
        QVERIFY(w->rect().contains(w->Button5->geometry()));
        for (QWidget* other : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != w->Button5 && other->isVisible())
                QVERIFY2(!other->geometry().intersects(w->Button5->geometry()),
                         qPrintable(other->objectName()));
        }
    }

    void resultsOfTheListAndExportOfTheMissingList() {
        const QByteArray libraryBefore = readBytes(library());
        auto w = openCheckWindow();
        for (const char* code : {"1", "5", "7", "8", "9999", "1"})
            typeScan(*w, QString::fromLatin1(code));
        script->clear();

        TResults* r = openResults(*w);
        QVERIFY(r);
        QVERIFY(r->isVisible());
        QVERIFY(r->isWindow());
        QVERIFY(!r->isModal());
        QVERIFY(!r->CsvButton->isEnabled()); // nothing to export before the first computation
        QCOMPARE(openResults(*w), r);        // one window per check window

        r->ScopeKind->setCurrentIndex(1);
        QCOMPARE(r->ScopeValue->count(), 2);
        QCOMPARE(r->ScopeValue->itemText(0), QStringLiteral("1：一般書架"));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
        QCOMPARE(tabTexts(*r).mid(0, StockResults::SectionCount),
                 (QStringList{QStringLiteral("未確認 (1)"), QStringLiteral("貸出中 (2)"),
                              QStringLiteral("貸出中なのに棚にあった (1)"),
                              QStringLiteral("除籍済みなのに棚にあった (1)"),
                              QStringLiteral("範囲外 (1)"), QStringLiteral("登録外 (1)"),
                              QStringLiteral("重複 (1)"), QStringLiteral("配架違い (0)")}));
        QVERIFY(r->StatusLabel->text().startsWith(QStringLiteral("範囲：保管場所「一般書架」")));

        const QString csv = folder->file(QStringLiteral("未確認.CSV"));
        const QString pdf = folder->file(QStringLiteral("未確認図書一覧.pdf"));
        script->saveFiles = {csv, pdf};
        r->Tabs->setCurrentIndex(0);
        QTest::mouseClick(r->CsvButton, Qt::LeftButton);
        QTest::mouseClick(r->PdfButton, Qt::LeftButton);
        QVERIFY2(script->texts().isEmpty() ||
                     script->shown.back().kind != ScriptedInteraction::Shown::Error,
                 qPrintable(script->texts().join(u'\n')));
        QCOMPARE(script->fileDialogs.at(0).initialName, QStringLiteral("未確認.CSV"));
        QCOMPARE(QStringDecoder("windows-31j").decode(readBytes(csv)),
                 QStringLiteral("\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\"\r\n"
                                "2,\"坊っちゃん\",\"夏目漱石\",\"913-ナ\",\"一般書架\"\r\n"));
        const QByteArray pdfBytes = readBytes(pdf);
        QVERIFY(pdfBytes.startsWith("%PDF-"));
        QCOMPARE(QString::fromLatin1(pdfBytes).count(
                     QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
                 1);

        // Scanning goes on beside the results; they change when asked for.
        typeScan(*w, QStringLiteral("2"));
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (1)"));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (0)"));

        QPointer<TResults> guard(r);
        w.reset();
        QVERIFY(guard.isNull()); // it goes with the check window
        QCOMPARE(readBytes(library()), libraryBefore);
    }

    void closingTheWindowLetsGoOfTheResults() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        script->clear();
        TResults* r = openResults(*w);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY(r->results());
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (2)"));
        r->close();
        QVERIFY(!r->results());
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認"));
        QVERIFY(!r->CsvButton->isEnabled());
        QCOMPARE(r->StatusLabel->text(), QStringLiteral("範囲を選んで「集計」を押してください。"));
        // Opened again, it computes anew.
        QCOMPARE(openResults(*w), r);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (2)"));
        QVERIFY(r->CsvButton->isEnabled());
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
    }

    void aMissingLibraryIsToldInTheErrorBox() {
        QFile::remove(library());
        auto w = openCheckWindow();
        TResults* r = openResults(*w);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Error);
        QVERIFY(script->shown[0].text.contains(QStringLiteral("図書館のデータベース")));
        QVERIFY(!r->CsvButton->isEnabled());
    }
};

QTEST_MAIN(ResultsWindowTest)
#include "tst_results_window.moc"
