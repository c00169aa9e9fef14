#pragma once

#include "check/StockHistory.h"
#include "util/CallNumber.h"

#include <QDateTime>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

class ListReader;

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
    // Where the list and its library are read from, for each comparison.
    using Readers = std::function<std::unique_ptr<ListReader>()>;
    // What comparing with the closed stock-takes came to.
    struct Compared {
        std::shared_ptr<const StockHistory::Comparison> comparison;
        std::optional<StockHistory::Snapshot> closedAs; // this stock-take, when it was closed
        QString error;
    };
    // Reads the history file afresh and compares `now` (of the list with `signature`) with the
    // stock-takes closed before it, its sections in `order`; on any thread.
    static Compared compareWith(const QString& historyFile, const StockResults& now,
                                const QByteArray& signature, ListReader& reader,
                                const QDateTime& computedAt, const CallNumberOrder& order);

    // Adds its tabs to `tabs`, its buttons to `topRow` (closing, the list) and `exportRow`
    // (the PDF), and makes its picture, which the window places.
    ResultsHistory(QWidget* window, QTabWidget* tabs, QBoxLayout* topRow, QBoxLayout* exportRow,
                   Readers readers);
    ~ResultsHistory() override;

    // The history file of the data folder.
    static QString historyFile();

    StockHistoryChart* Chart = nullptr;
    QPushButton* CloseStockButton = nullptr; // 点検を締める
    QPushButton* ListButton = nullptr;       // 点検の履歴
    QPushButton* PdfButton = nullptr;        // 履歴をPDF出力
    std::array<QTableView*, 2> Views{};

    // Shows freshly computed results of the list with `signature`, as `compared` compared them
    // with the closed stock-takes. Returns a line for the window's status.
    QString update(std::shared_ptr<const StockResults> results, const QDateTime& computedAt,
                   const QByteArray& signature, Compared compared);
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
    // Compares again (after closing or deleting), off this thread; the line for the status.
    QString compare();
    QString show(Compared compared);
    QWidget* window_;
    QTabWidget* tabs_;
    Readers readers_;
    StockHistory history_;
    std::shared_ptr<const StockResults> results_;
    QDateTime computedAt_;
    QByteArray listSignature_;
    std::shared_ptr<const StockHistory::Comparison> comparison_;
    std::optional<StockHistory::Snapshot> closedAs_; // this stock-take, as the history keeps it
    const StockResults* closedResults_ = nullptr;    // the results closed last, while shown
    std::array<HistorySectionModel*, 2> models_{};
};
