#pragma once

#include "check/StockHistory.h"

#include <QDateTime>
#include <QObject>
#include <array>
#include <memory>

class HistorySectionModel;
class QBoxLayout;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;
class StockHistoryChart;

// The history part of the results window: closing a stock-take, the closed ones, the two
// history tabs with their exports and the picture of the last stock-takes.
class ResultsHistory : public QObject {
    Q_OBJECT
public:
    // Adds its tabs to `tabs`, its buttons to `topRow` (closing, the list) and `exportRow`
    // (the PDF), and makes its picture, which the window places.
    ResultsHistory(QWidget* window, QTabWidget* tabs, QBoxLayout* topRow, QBoxLayout* exportRow);
    ~ResultsHistory() override;

    // The history file of the data folder.
    static QString historyFile();

    StockHistoryChart* Chart = nullptr;
    QPushButton* CloseStockButton = nullptr; // 点検を締める
    QPushButton* ListButton = nullptr;       // 点検の履歴
    QPushButton* PdfButton = nullptr;        // 履歴をPDF出力
    std::array<QTableView*, 2> Views{};

    // Compares freshly computed results with the closed stock-takes; `results` must stay
    // alive until the next call (null: no results). `listSignature` is the list's
    // (StockHistory::listSignature) as the results read it. Returns a line for the window's
    // status.
    QString update(const StockResults* results, const QDateTime& computedAt,
                   const QByteArray& listSignature);
    const StockHistory::Comparison* comparison() const { return comparison_.get(); }
    // The history section of the shown tab, if it is one.
    std::optional<StockHistory::Section> currentSection() const;

    // ---- handlers ----
    void CloseStock();
    void ShowList();
    void ExportSectionCsv(StockHistory::Section section);
    void ExportPdf();

Q_SIGNALS:
    // The status line changed (after closing or deleting).
    void statusChanged(const QString& line);

private:
    QString compare();
    QWidget* window_;
    QTabWidget* tabs_;
    StockHistory history_;
    const StockResults* results_ = nullptr;
    QDateTime computedAt_;
    QByteArray listSignature_;
    std::unique_ptr<StockHistory::Comparison> comparison_;
    std::array<HistorySectionModel*, 2> models_{};
};
