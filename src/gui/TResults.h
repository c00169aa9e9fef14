#pragma once

#include "check/StockResults.h"

#include <QDateTime>
#include <QWidget>
#include <array>
#include <memory>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class ResultsHistory;
class QTableView;
class StockChart;
class StockSectionModel;

// The results of the stock-take over the check list and the library database (only read): a
// scope, the sections as tabs with their counts, the progress picture and the exports. It
// stays open beside the check window and computes again when asked.
class TResults : public QWidget {
    Q_OBJECT
public:
    explicit TResults(QWidget* owner = nullptr);
    ~TResults() override;

    // The results window of `owner`, created on first use, shown and raised.
    static TResults* showFor(QWidget* owner);

    // The files the results are computed from: the library the check window reads, and the
    // check list of the data module.
    static QString libraryFile();
    static QString listFile();
    // True when the results are those of the shared list on the server (database kind 2).
    static bool onServer();

    // ---- controls ----
    QComboBox* ScopeKind = nullptr;  // すべての所蔵 / 保管場所 / NDC分類
    QComboBox* ScopeValue = nullptr; // the place or the class
    QPushButton* ComputeButton = nullptr;
    QLabel* StatusLabel = nullptr;
    StockChart* Chart = nullptr;
    QTabWidget* Tabs = nullptr;
    QPushButton* CsvButton = nullptr;    // the shown section
    QPushButton* CsvAllButton = nullptr; // every section in one file
    QPushButton* XlsxButton = nullptr;
    QPushButton* PdfButton = nullptr;
    QPushButton* PrintButton = nullptr;
    QPushButton* CloseButton = nullptr;
    // Closing the stock-take, the closed ones, the history tabs and their picture.
    ResultsHistory* History = nullptr;

    // ---- handlers ----
    void Compute();
    void ExportSectionCsv();
    void ExportAllCsv();
    void ExportXlsx();
    void ExportPdf();
    void Print();

    const StockResults* results() const { return results_.get(); }
    StockResults::Section currentSection() const;

private:
    void LoadPlaces();
    void ScopeKindChanged();
    StockResults::Scope chosenScope() const;
    void ShowResults();
    // Lets go of the results shown, with `status` on the status line.
    void Release(const QString& status);
    void closeEvent(QCloseEvent* event) override;
    QTableView* addSectionTab(StockResults::Section section);

    std::unique_ptr<StockResults> results_;
    QDateTime computedAt_;
    QString historyLine_; // what the results are compared with
    std::array<StockSectionModel*, StockResults::SectionCount> models_{};
};
