/*
 * Shows how the current stock-take compares with the ones closed before it, and closes, lists and
 * exports them. A comparison comes in ready-made through update() or is made afresh off this
 * thread by compare(); both ways end in show(), which hands it to the section models, the tab
 * titles, the chart and the buttons and returns the status line. Closing, or changing the list of
 * closed ones, alters the history file, so both compare again afterwards. The models hold only a
 * plain pointer to the shared comparison, so they are detached before it is let go.
 */
#include "gui/ResultsHistory.h"

#include "check/ListStore.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/HistoryExport.h"
#include "gui/ColumnFit.h"
#include "gui/Guard.h"
#include "gui/HistoryListPrint.h"
#include "gui/HistorySectionModel.h"
#include "gui/StockHistoryChart.h"
#include "gui/StockHistoryDialog.h"
#include "gui/TResults.h"
#include "gui/WindowPlacement.h"
#include "platform/OffThread.h"
#include "platform/UserInteraction.h"

#include <QBoxLayout>
#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

using Section = StockHistory::Section;

QPushButton* button(const QString& caption, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // In a dialog a push button is an auto-default one unless told otherwise, and Enter could then
    // press it.
    b->setAutoDefault(false);
    return b;
}

QString dateText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// Leaves `closed` alone; show() sets it on the current take.
StockHistoryChart::Take takeOf(const QString& label, const StockResults::Count& total,
                               const std::array<StockResults::Count, 10>& classes) {
    return {label, total, classes};
}

} // namespace

// Needs DM in place already, since the path of history_ is taken from it here. The models are
// children of this object but the views belong to the tab widget, so neither may count on
// outliving the other.
ResultsHistory::ResultsHistory(QWidget* window, QTabWidget* tabs, QBoxLayout* topRow,
                               QBoxLayout* exportRow, Readers readers)
    : QObject(window), window_(window), tabs_(tabs), readers_(std::move(readers)),
      history_(historyFile()) {
    // Wide enough for the history tabs beside the sections' where the screen has the room.
    window->resize(std::max(window->width(), 1200), window->height());
    Chart = new StockHistoryChart(window);
    Chart->setObjectName(QStringLiteral("HistoryChart"));
    for (const Section s : StockHistory::Sections) {
        auto* model = new HistorySectionModel(s, this);
        // The section's value is the index into both arrays of two, here and wherever they are
        // read.
        models_[size_t(s)] = model;
        auto* view = new QTableView(tabs);
        view->setObjectName(s == Section::MissingTwice ? QStringLiteral("MissingTwice")
                                                       : QStringLiteral("FoundAgain"));
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setAlternatingRowColors(true);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Row height follows the view's font: a font 16 pixels high gives rows of 22.
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        new ColumnFit(view, int(StockHistory::columnTitles(s).indexOf(QStringLiteral("書名"))));
        tabs->addTab(view, StockHistory::title(s));
        Views[size_t(s)] = view;
    }
    CloseStockButton =
        button(QStringLiteral("点検を締める"), QStringLiteral("CloseStockButton"), window);
    ListButton = button(QStringLiteral("点検の履歴"), QStringLiteral("HistoryListButton"), window);
    PdfButton = button(QStringLiteral("履歴をPDF出力"), QStringLiteral("HistoryPdfButton"), window);
    // These two wait for show() to find something to close or print. The list button stays
    // enabled, as closed stock-takes can be looked at without any results.
    CloseStockButton->setEnabled(false);
    PdfButton->setEnabled(false);
    topRow->addWidget(CloseStockButton);
    topRow->addWidget(ListButton);
    exportRow->addWidget(PdfButton);
    // An exception must not leave a slot into Qt's event loop, so each handler runs inside
    // guarded().
    connect(CloseStockButton, &QPushButton::clicked, this,
            [this] { guarded([this] { CloseStock(); }); });
    connect(ListButton, &QPushButton::clicked, this, [this] { guarded([this] { ShowList(); }); });
    connect(PdfButton, &QPushButton::clicked, this, [this] { guarded([this] { ExportPdf(); }); });
}

// The models are deleted as children by the QObject destructor, after the members of this class
// are gone. Detaching them first keeps them from pointing at a freed comparison in between.
ResultsHistory::~ResultsHistory() {
    for (HistorySectionModel* m : models_)
        m->setComparison(nullptr);
}

QString ResultsHistory::historyFile() {
    // Joined without a separator: one of the two parts has to bring it.
    return DM->dataFolder() + StockHistory::FileName;
}

// Static and given all it needs as arguments, so it touches no member while it runs on another
// thread. A DbError from the history comes back as text in `error` instead of being thrown.
ResultsHistory::Compared
ResultsHistory::compareWith(const QString& historyFile, const StockResults& now,
                            const QByteArray& signature, ListReader& reader,
                            const QDateTime& computedAt, const CallNumberOrder& order) {
    Compared out;
    try {
        // The file as it is now: another window, or a run before a crash, may have closed one.
        StockHistory history(historyFile);
        history.setOrder(order);
        // Stays null when the library cannot be opened. The inner try keeps that failure from
        // costing the whole comparison.
        Connection* library = nullptr;
        try {
            library = &reader.library();
        } catch (const DbError&) {
            // the books found again are shown by their numbers alone
        }
        out.comparison = std::make_shared<StockHistory::Comparison>(
            history.compare(now, signature, library, computedAt));
        out.closedAs = history.closedAs(signature);
    } catch (const DbError& e) {
        out.error = e.message();
    }
    return out;
}

QString ResultsHistory::update(std::shared_ptr<const StockResults> results,
                               const QDateTime& computedAt, const QByteArray& signature,
                               Compared compared) {
    // Must come before results_ is overwritten. Passing the same object again keeps the mark of
    // what was closed last; only a different one drops it.
    if (results != results_)
        closedResults_ = nullptr; // fresh results: what was closed is known by its list now
    results_ = std::move(results);
    computedAt_ = computedAt;
    listSignature_ = signature;
    return show(std::move(compared));
}

QString ResultsHistory::compare() {
    // Without results an empty comparison is shown, which clears tabs, chart and status line.
    if (!results_)
        return show({});
    // This object may be gone by the time OffThread() returns, so no member is used before `self`
    // has been checked.
    const QPointer<ResultsHistory> self(this);
    // The captures are evaluated on the calling thread, so the settings and the reader are fetched
    // here and only compareWith() runs elsewhere. A captured unique_ptr would make the lambda
    // impossible to copy, hence the shared_ptr.
    Compared compared = OffThread(
        [file = historyFile(), results = results_, signature = listSignature_, at = computedAt_,
         reader = std::shared_ptr<ListReader>(readers_()),
         order = CallNumberOrder::fromSetting(DM->settings().value(AppSettings::ShelfWordHeads))] {
            return compareWith(file, *results, signature, *reader, at, order);
        });
    return self ? show(std::move(compared)) : QString();
}

QString ResultsHistory::show(Compared compared) {
    // Detach first: the assignment below may free the comparison the models still point to.
    for (HistorySectionModel* m : models_)
        m->setComparison(nullptr);
    comparison_ = std::move(compared.comparison);
    closedAs_ = std::move(compared.closedAs);
    QString line = compared.error;
    std::vector<StockHistoryChart::Take> takes;
    // Depends on the results alone, so closing stays possible when the comparison failed.
    CloseStockButton->setEnabled(results_ != nullptr);
    if (comparison_ && results_) {
        for (const StockHistory::Snapshot& s : comparison_->earlier)
            takes.push_back(
                takeOf(s.closedAt.toString(QStringLiteral("yyyy/MM/dd")), s.total, s.classes));
        const auto closed = closedAs_ ? std::optional<QDateTime>(closedAs_->closedAt) : std::nullopt;
        // The current take goes last, which takes.back() below relies on. Closed on 10 May it is
        // labelled 今回（05/10 締め）, otherwise just 今回.
        takes.push_back(takeOf(
            closed
                ? QStringLiteral("今回（%1 締め）").arg(closed->toString(QStringLiteral("MM/dd")))
                : QStringLiteral("今回"),
            results_->total(), results_->classes()));
        takes.back().closed = closed.has_value();
        const QString previous =
            comparison_->previous
                ? QStringLiteral("前回の点検（%1 締め、%2）と比べています。")
                      .arg(dateText(comparison_->previous->closedAt),
                           comparison_->previous->scopeLabel)
                : QString();
        // Replaces the error text. With a closing time the line names it and then the earlier
        // stock-take or the lack of one; without it, only the second half is told.
        if (closed)
            line = QStringLiteral("履歴：この点検は %1 に締めました。").arg(dateText(*closed)) +
                   (previous.isEmpty() ? QStringLiteral("それより前に締めた点検はありません。")
                                       : previous);
        else
            line = previous.isEmpty() ? QStringLiteral("履歴：締めた点検はまだありません。")
                                      : QStringLiteral("履歴：") + previous;
    }
    for (HistorySectionModel* m : models_)
        m->setComparison(comparison_.get());
    for (const Section s : StockHistory::Sections) {
        // Looked up by its view, because the tab widget also holds tabs not made here. Twelve rows
        // add " (12)" to the title, and without a comparison the bare title returns.
        const int index = tabs_->indexOf(Views[size_t(s)]);
        tabs_->setTabText(index, comparison_ ? QStringLiteral("%1 (%2)").arg(
                                                   StockHistory::title(s),
                                                   QString::number(comparison_->rows(s).size()))
                                             : StockHistory::title(s));
    }
    // Still empty without a comparison, so the chart then gets no takes.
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

// Has three ways out of a stock-take: closed with the same figures, it is only reported; closed
// with other figures, it is replaced after a warning; not closed yet, it is added after a plain
// question.
void ResultsHistory::CloseStock() {
    if (!results_)
        return;
    bool replace = false;
    if (closedAs_) {
        // The same stock-take (its list since the last clearing) is kept once: the same 集計
        // twice never (the results closed, or computed again over a list and scope that come to
        // the same), results that changed since only in place of the earlier ones.
        const StockResults& r = *results_;
        const StockHistory::Snapshot& c = *closedAs_;
        // The pointer settles results closed a moment ago; otherwise scope and five counts must
        // all agree. With 950 confirmed when closed and 951 now, this is false and the question
        // about replacing follows.
        const bool same = results_.get() == closedResults_ ||
                          (c.scopeLabel == r.scopeLabel() && c.total.held == r.total().held &&
                           c.total.confirmed == r.total().confirmed &&
                           c.total.onLoan == r.total().onLoan &&
                           c.unknown == qint64(r.count(StockResults::Section::Unknown)) &&
                           c.repeated == qint64(r.count(StockResults::Section::Repeated)));
        if (same) {
            ui().inform(QStringLiteral("この集計は %1 に締めてあります（点検の履歴にあります）。\r\n"
                                       "同じ集計は二度締めません。点検を続けたあとで締め直すには、"
                                       "「集計」し直してから「点検を締める」を押してください。")
                            .arg(dateText(closedAs_->closedAt)),
                        UserInteraction::Icon::Information);
            return;
        }
        // Anything but Yes leaves the history as it is.
        if (ui().askDestructive(
                QStringLiteral("この点検は %1 に締めてあります（範囲：%2）。\r\n"
                               "いまの集計で締め直しますか？ 点検の履歴のその記録を、いまの"
                               "集計に置き換えます。")
                    .arg(dateText(closedAs_->closedAt), closedAs_->scopeLabel)) !=
            UserInteraction::Answer::Yes)
            return;
        replace = true;
    }
    const StockResults::Count& t = results_->total();
    // One arg() call fills all five places in a single pass, so a "%1" inside the scope label
    // would not be filled in by a later value.
    const QString text =
        QStringLiteral("点検を締めますか？\r\n\r\n"
                       "%1 に集計した結果（範囲：%2、確認済み %3 / 所蔵 %4 冊、未確認 %5 冊）を"
                       "点検の履歴に残します。\r\n点検データはそのまま残ります。")
            .arg(computedAt_.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                 results_->scopeLabel(), QString::number(t.confirmed), QString::number(t.held),
                 QString::number(t.missing()));
    // Replacing was already confirmed above, so each closing is asked about once.
    if (!replace &&
        ui().ask(text, UserInteraction::Icon::Question, UserInteraction::Buttons::YesNo) !=
            UserInteraction::Answer::Yes)
        return;
    // Taken after the answer, since the question may stay open for long, and used for both the
    // record and the message so that they agree.
    const QDateTime at = QDateTime::currentDateTime();
    history_.close(*results_, listSignature_, at,
                   replace ? StockHistory::Closing::Replace : StockHistory::Closing::New);
    // Reached only when close() did not throw, so a failed closing is not remembered as done.
    closedResults_ = results_.get();
    const QString line = compare();
    Q_EMIT statusChanged(line);
    ui().inform(QStringLiteral("点検を締めました（%1）。\r\n履歴は %2 にあります。")
                    .arg(dateText(at), QDir::toNativeSeparators(history_.file())),
                UserInteraction::Icon::Information);
}

void ResultsHistory::ShowList() {
    StockHistoryDialog dialog(history_, window_);
    WindowPlacement::over(dialog, *window_);
    dialog.exec();
    // The dialog works on the same history_ object. Comparing again is needed only if it changed
    // something and there are results to compare.
    if (dialog.changed())
        closedResults_ = nullptr; // its snapshot may be gone
    if (dialog.changed() && results_)
        Q_EMIT statusChanged(compare());
}

void ResultsHistory::ExportSectionCsv(Section section) {
    if (!comparison_)
        return;
    // The title with its arrow turned into "_" is the suggested file name: "A→B" gives "A_B.CSV".
    // An empty answer means no file was chosen.
    const QString name = ui().chooseSaveFile(
        {QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
         StockHistory::title(section).replace(u'→', u'_') + QStringLiteral(".CSV")});
    if (!name.isEmpty())
        StockHistoryToCSV(*comparison_, section, name);
}

void ResultsHistory::ExportPdf() {
    // The results are needed besides the comparison, for the scope label that is printed with it.
    if (!comparison_ || !results_)
        return;
    const QString name =
        ui().chooseSaveFile({QStringLiteral("PDFファイル|*.pdf"), QStringLiteral("pdf"),
                             QStringLiteral("点検の履歴.pdf")});
    if (!name.isEmpty())
        HistoryListPrint(*comparison_, results_->scopeLabel(), computedAt_).toPdf(name);
}
