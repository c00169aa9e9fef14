#include "gui/ResultsHistory.h"

#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/HistoryExport.h"
#include "gui/Guard.h"
#include "gui/HistoryListPrint.h"
#include "gui/HistorySectionModel.h"
#include "gui/StockHistoryChart.h"
#include "gui/StockHistoryDialog.h"
#include "gui/TResults.h"
#include "platform/UserInteraction.h"

#include <QBoxLayout>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

using Section = StockHistory::Section;

QPushButton* button(const QString& caption, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QString dateText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

StockHistoryChart::Take takeOf(const QString& label, const StockResults::Count& total,
                               const std::array<StockResults::Count, 10>& classes) {
    return {label, total, classes};
}

} // namespace

ResultsHistory::ResultsHistory(QWidget* window, QTabWidget* tabs, QBoxLayout* topRow,
                               QBoxLayout* exportRow)
    : QObject(window), window_(window), tabs_(tabs), history_(historyFile()) {
    // Wide enough for the history tabs beside the sections'.
    window->resize(std::max(window->width(), 1200), window->height());
    Chart = new StockHistoryChart(window);
    Chart->setObjectName(QStringLiteral("HistoryChart"));
    for (const Section s : StockHistory::Sections) {
        auto* model = new HistorySectionModel(s, this);
        models_[size_t(s)] = model;
        auto* view = new QTableView(tabs);
        view->setObjectName(s == Section::MissingTwice ? QStringLiteral("MissingTwice")
                                                       : QStringLiteral("FoundAgain"));
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setAlternatingRowColors(true);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        for (int c = 0; c < model->columnCount(); ++c)
            view->setColumnWidth(c, StockHistory::displayWidth(s, c) *
                                        view->fontMetrics().averageCharWidth());
        view->horizontalHeader()->setStretchLastSection(true);
        tabs->addTab(view, StockHistory::title(s));
        Views[size_t(s)] = view;
    }
    CloseStockButton =
        button(QStringLiteral("点検を締める"), QStringLiteral("CloseStockButton"), window);
    ListButton = button(QStringLiteral("点検の履歴"), QStringLiteral("HistoryListButton"), window);
    PdfButton = button(QStringLiteral("履歴をPDF出力"), QStringLiteral("HistoryPdfButton"), window);
    CloseStockButton->setEnabled(false);
    PdfButton->setEnabled(false);
    topRow->addWidget(CloseStockButton);
    topRow->addWidget(ListButton);
    exportRow->addWidget(PdfButton);
    connect(CloseStockButton, &QPushButton::clicked, this,
            [this] { guarded([this] { CloseStock(); }); });
    connect(ListButton, &QPushButton::clicked, this, [this] { guarded([this] { ShowList(); }); });
    connect(PdfButton, &QPushButton::clicked, this, [this] { guarded([this] { ExportPdf(); }); });
}

ResultsHistory::~ResultsHistory() {
    for (HistorySectionModel* m : models_)
        m->setComparison(nullptr);
}

QString ResultsHistory::historyFile() {
    return DM->dataFolder() + StockHistory::FileName;
}

QString ResultsHistory::update(const StockResults* results, const QDateTime& computedAt,
                               const QByteArray& listSignature) {
    results_ = results;
    computedAt_ = computedAt;
    listSignature_ = listSignature;
    CloseStockButton->setEnabled(results_ != nullptr);
    return compare();
}

QString ResultsHistory::compare() {
    for (HistorySectionModel* m : models_)
        m->setComparison(nullptr);
    comparison_.reset();
    QString line;
    std::vector<StockHistoryChart::Take> takes;
    if (results_) {
        try {
            comparison_ = std::make_unique<StockHistory::Comparison>(
                history_.compare(*results_, listSignature_, TResults::libraryFile(), computedAt_));
        } catch (const DbError& e) {
            line = e.message();
        }
    }
    if (comparison_) {
        for (const StockHistory::Snapshot& s : comparison_->earlier)
            takes.push_back(
                takeOf(s.closedAt.toString(QStringLiteral("yyyy/MM/dd")), s.total, s.classes));
        takes.push_back(takeOf(QStringLiteral("今回"), results_->total(), results_->classes()));
        line = comparison_->previous
                   ? QStringLiteral("履歴：前回の点検（%1 締め、%2）と比べています。")
                         .arg(dateText(comparison_->previous->closedAt),
                              comparison_->previous->scopeLabel)
                   : QStringLiteral("履歴：締めた点検はまだありません。");
    }
    for (HistorySectionModel* m : models_)
        m->setComparison(comparison_.get());
    for (const Section s : StockHistory::Sections) {
        const int index = tabs_->indexOf(Views[size_t(s)]);
        tabs_->setTabText(index, comparison_ ? QStringLiteral("%1 (%2)").arg(
                                                   StockHistory::title(s),
                                                   QString::number(comparison_->rows(s).size()))
                                             : StockHistory::title(s));
    }
    Chart->setTakes(std::move(takes));
    PdfButton->setEnabled(comparison_ != nullptr);
    return line;
}

std::optional<StockHistory::Section> ResultsHistory::currentSection() const {
    for (const Section s : StockHistory::Sections)
        if (tabs_->currentWidget() == Views[size_t(s)])
            return s;
    return std::nullopt;
}

void ResultsHistory::CloseStock() {
    if (!results_)
        return;
    const StockResults::Count& t = results_->total();
    const QString text =
        QStringLiteral("点検を締めますか？\r\n\r\n"
                       "%1 に集計した結果（範囲：%2、確認済み %3 / 所蔵 %4 冊、未確認 %5 冊）を"
                       "点検の履歴に残します。\r\n点検データはそのまま残ります。")
            .arg(computedAt_.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                 results_->scopeLabel(), QString::number(t.confirmed), QString::number(t.held),
                 QString::number(t.missing()));
    if (ui().ask(text, UserInteraction::Icon::Question, UserInteraction::Buttons::YesNo) !=
        UserInteraction::Answer::Yes)
        return;
    const QDateTime at = QDateTime::currentDateTime();
    history_.close(*results_, listSignature_, at);
    const QString line = compare();
    Q_EMIT statusChanged(line);
    ui().inform(QStringLiteral("点検を締めました（%1）。\r\n履歴は %2 にあります。")
                    .arg(dateText(at), QDir::toNativeSeparators(history_.file())),
                UserInteraction::Icon::Information);
}

void ResultsHistory::ShowList() {
    StockHistoryDialog dialog(history_, window_);
    dialog.exec();
    if (dialog.changed() && results_)
        Q_EMIT statusChanged(compare());
}

void ResultsHistory::ExportSectionCsv(Section section) {
    if (!comparison_)
        return;
    const QString name = ui().chooseSaveFile(
        {QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
         StockHistory::title(section).replace(u'→', u'_') + QStringLiteral(".CSV")});
    if (!name.isEmpty())
        StockHistoryToCSV(*comparison_, section, name);
}

void ResultsHistory::ExportPdf() {
    if (!comparison_ || !results_)
        return;
    const QString name =
        ui().chooseSaveFile({QStringLiteral("PDFファイル|*.pdf"), QStringLiteral("pdf"),
                             QStringLiteral("点検の履歴.pdf")});
    if (!name.isEmpty())
        HistoryListPrint(*comparison_, results_->scopeLabel(), computedAt_).toPdf(name);
}
