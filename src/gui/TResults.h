#pragma once

#include "check/StockResults.h"

#include <QDateTime>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class CheckList;
class QCloseEvent;
class ListReader;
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
    // Where the list and its library are read from, a reader for each computation.
    using Readers = std::function<std::unique_ptr<ListReader>()>;
    TResults(QWidget* owner, Readers readers);
    ~TResults() override;

    // The results window of `owner` over `list`, created on first use, shown and raised.
    static TResults* showFor(QWidget* owner, CheckList& list);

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
    // The signature of the list the results were computed from.
    const QByteArray& listSignature() const { return listSignature_; }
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

    Readers readers_;
    std::shared_ptr<const StockResults> results_;
    QByteArray listSignature_;
    QDateTime computedAt_;
    QString historyLine_; // what the results are compared with
    std::array<StockSectionModel*, StockResults::SectionCount> models_{};
};
