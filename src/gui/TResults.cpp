/*
 * Computes the stock-take's results for a chosen scope and shows them as tabs, charts and a status
 * text, from which they can be exported or printed. Compute first releases the old results, then
 * reads and computes off the GUI thread, and finally stores the new ones and calls ShowResults.
 * The models and the chart hold bare pointers into results_, so they have to be detached before it
 * is reset or replaced. Tab i shows Sections[i], with the history tabs behind them. Closing the
 * window releases the results, but showFor can bring the same window back.
 */
#include "gui/TResults.h"

#include "check/CheckList.h"
#include "check/ListStore.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/StockExport.h"
#include "gui/ColumnFit.h"
#include "gui/Guard.h"
#include "gui/WaitCursor.h"
#include "gui/MissingListPrint.h"
#include "gui/ResultsHistory.h"
#include "gui/StockChart.h"
#include "gui/StockHistoryChart.h"
#include "gui/StockSectionModel.h"
#include "gui/WindowPlacement.h"
#include "platform/OffThread.h"
#include "platform/UserInteraction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Section = StockResults::Section;

// These are row numbers of ScopeKind and must follow the order in which the constructor adds its
// items.
enum ScopeKindIndex { AllIndex, PlaceIndex, ClassIndex };


QPushButton* button(const QString& caption, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// An empty return means that no file was chosen; the export methods then write nothing.
QString saveName(const QString& filter, const QString& ext, const QString& initial) {
    return ui().chooseSaveFile({filter, ext, initial});
}

} // namespace

TResults::TResults(QWidget* owner, Readers readers)
    : QWidget(owner, Qt::Window), readers_(std::move(readers)) {
    setObjectName(QStringLiteral("Results"));
    setWindowTitle(QStringLiteral("点検結果"));
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(14);
    setFont(f);
    resize(1060, 740); // wide enough for every section's tab with its count

    auto* layout = new QVBoxLayout(this);

    auto* scopeRow = new QHBoxLayout;
    auto* scopeLabel = new QLabel(QStringLiteral("範囲："), this);
    ScopeKind = new QComboBox(this);
    ScopeKind->setObjectName(QStringLiteral("ScopeKind"));
    ScopeKind->addItems(
        {QStringLiteral("すべての所蔵"), QStringLiteral("保管場所"), QStringLiteral("NDC分類")});
    ScopeValue = new QComboBox(this);
    ScopeValue->setObjectName(QStringLiteral("ScopeValue"));
    ScopeValue->setMinimumWidth(140);
    ComputeButton = button(QStringLiteral("集計"), QStringLiteral("ComputeButton"), this);
    scopeRow->addWidget(scopeLabel);
    scopeRow->addWidget(ScopeKind);
    scopeRow->addWidget(ScopeValue);
    scopeRow->addWidget(ComputeButton);
    scopeRow->addStretch();
    layout->addLayout(scopeRow);

    StatusLabel = new QLabel(QStringLiteral("範囲を選んで「集計」を押してください。"), this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    layout->addWidget(StatusLabel);

    Chart = new StockChart(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    auto* charts = new QHBoxLayout;
    charts->addWidget(Chart, 3);
    layout->addLayout(charts);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    // Ten sections with their counts: narrow tabs, so that every one shows on a 1280-pixel
    // screen without scrolling the tab bar. The tab shown stands out: white with a blue edge
    // on top, the others grey and lower (the same width both ways, so nothing moves).
    Tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 4px; border: 1px solid #a0a0a0; border-bottom: none;"
        " background: #dcdcdc; color: #404040; margin-right: 1px; }"
        "QTabBar::tab:selected { background: #ffffff; color: #000000;"
        " border-top: 3px solid #1f5fd0; }"
        "QTabBar::tab:!selected { margin-top: 3px; }"));
    // The section tabs go in first and in the order of Sections. Release, ShowResults and
    // currentSection use the tab index as an index into Sections, so nothing may be inserted
    // before or between them.
    for (const Section s : StockResults::Sections)
        addSectionTab(s);
    layout->addWidget(Tabs, 1);

    // The exports in two rows: the window stands beside the check window, in what room a
    // 1280-pixel screen leaves it.
    auto* exportRow = new QHBoxLayout;
    auto* printRow = new QHBoxLayout;
    CsvButton = button(QStringLiteral("CSV出力（このタブ）"), QStringLiteral("CsvButton"), this);
    CsvAllButton =
        button(QStringLiteral("CSV出力（すべて）"), QStringLiteral("CsvAllButton"), this);
    XlsxButton = button(QStringLiteral("エクセル出力"), QStringLiteral("XlsxButton"), this);
    PdfButton = button(QStringLiteral("未確認をPDF出力"), QStringLiteral("PdfButton"), this);
    PrintButton = button(QStringLiteral("未確認を印刷"), QStringLiteral("PrintButton"), this);
    CloseButton = button(QStringLiteral("閉じる"), QStringLiteral("CloseButton"), this);
    // There is nothing to export yet; ShowResults enables these buttons and Release disables them
    // again.
    for (QPushButton* b : {CsvButton, CsvAllButton, XlsxButton, PdfButton, PrintButton}) {
        b->setEnabled(false);
        (b == PdfButton || b == PrintButton ? printRow : exportRow)->addWidget(b);
    }
    History = new ResultsHistory(this, Tabs, scopeRow, printRow, readers_);
    // With stretch factors 3 and 2, the progress chart gets about 600 of 1000 free pixels and the
    // history chart 400, as far as their size limits allow.
    charts->addWidget(History->Chart, 2);
    // A change in the history replaces the comparison line and redraws the status from the results
    // already held, without computing again. ShowResults does nothing if there are none.
    connect(History, &ResultsHistory::statusChanged, this, [this](const QString& line) {
        historyLine_ = line;
        ShowResults();
    });
    exportRow->addStretch();
    printRow->addStretch();
    printRow->addWidget(CloseButton);
    layout->addLayout(exportRow);
    layout->addLayout(printRow);

    const auto handle = [this](QPushButton* b, void (TResults::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    handle(ComputeButton, &TResults::Compute);
    handle(CsvButton, &TResults::ExportSectionCsv);
    handle(CsvAllButton, &TResults::ExportAllCsv);
    handle(XlsxButton, &TResults::ExportXlsx);
    handle(PdfButton, &TResults::ExportPdf);
    handle(PrintButton, &TResults::Print);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ScopeKind, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { ScopeKindChanged(); }); });
    // The items were added before the signal was connected, so the first state has to be set by
    // hand: row 0 is selected, and ScopeValue is empty and disabled.
    ScopeKindChanged();
}

TResults::~TResults() {
    // The models point into results_, which goes before the children.
    for (StockSectionModel* m : models_)
        m->setResults(nullptr);
}

// Looks only among the owner's direct children, so an owner keeps one results window, and a closed
// one is found again. It is placed only when created, which leaves a position chosen by the user
// alone. The reader factory keeps a reference to the list, so the list must outlive the window's
// use of it.
TResults* TResults::showFor(QWidget* owner, CheckList& list) {
    auto* w = owner ? owner->findChild<TResults*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!w) {
        w = new TResults(owner, [&list] { return list.reader(); });
        // Beside the check window, so both can be seen while scanning goes on.
        if (owner)
            WindowPlacement::beside(*w, *owner->window());
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

QTableView* TResults::addSectionTab(Section section) {
    auto* model = new StockSectionModel(section, this);
    // Stored under the section's enum value, while the tab's place comes from the order of
    // Sections. The model is a child of the window; this array only borrows it.
    models_[size_t(section)] = model;
    auto* view = new QTableView(Tabs);
    view->setObjectName(QStringLiteral("Section%1").arg(int(section)));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    const auto& columns = StockResults::columns(section);
    // ColumnFit is told which column holds the title, counted from 0, or -1 when the section has
    // no such column.
    const auto title = std::find(columns.begin(), columns.end(), StockResults::Column::Title);
    new ColumnFit(view, title == columns.end() ? -1 : int(title - columns.begin()));
    Tabs->addTab(view, StockResults::title(section));
    return view;
}

void TResults::LoadPlaces() {
    ScopeValue->clear();
    const QPointer<TResults> self(this);
    // The capture calls readers_() here on the calling thread; only the reading of the places runs
    // in the worker. The shared_ptr makes the lambda copyable, which a captured unique_ptr would
    // not.
    const std::vector<StockResults::Place> places =
        OffThread([reader = std::shared_ptr<ListReader>(readers_())] {
            return StockResults::places(*reader);
        });
    if (!self)
        return;
    // Place 3 named X shows as "3：X", a nameless one as "3". The id travels as item data, and
    // chosenScope reads that, not the text.
    for (const StockResults::Place& p : places)
        ScopeValue->addItem(p.name.isEmpty() ? QString::number(p.id)
                                             : QStringLiteral("%1：%2").arg(p.id).arg(p.name),
                            QVariant(p.id));
}

void TResults::ScopeKindChanged() {
    ScopeValue->clear();
    switch (ScopeKind->currentIndex()) {
    case PlaceIndex:
        try {
            LoadPlaces();
        } catch (const DbError& e) {
            // A failed read is told on the status line. The list stays empty and so disabled
            // below, and Compute then asks for a choice instead of running.
            StatusLabel->setText(e.message());
        }
        break;
    case ClassIndex:
        for (int k = 0; k < 10; ++k)
            ScopeValue->addItem(StockResults::className(k), QVariant(k));
        break;
    default:
        break;
    }
    ScopeValue->setEnabled(ScopeValue->count() > 0);
}

StockResults::Scope TResults::chosenScope() const {
    // With nothing selected this gives 0, which could pass for a real id or class. Compute
    // therefore turns away an empty choice before it calls this.
    const qint64 value = ScopeValue->currentData().toLongLong();
    switch (ScopeKind->currentIndex()) {
    case PlaceIndex:
        return StockResults::Scope::place(value);
    case ClassIndex:
        return StockResults::Scope::ndcClass(int(value));
    default:
        return StockResults::Scope::all();
    }
}

StockResults::Section TResults::currentSection() const {
    // The history tabs follow the sections.
    const int index = std::clamp(Tabs->currentIndex(), 0, StockResults::SectionCount - 1);
    return StockResults::Sections[size_t(index)];
}

// Replaces the results by those of the chosen scope. The steps depend on their order: check the
// choice, release the old results, compute in the worker, and touch the window again only if it
// still exists.
void TResults::Compute() {
    if (ScopeKind->currentIndex() != AllIndex && ScopeValue->currentIndex() < 0) {
        ui().inform(QStringLiteral("範囲の保管場所または分類を選んでください。"),
                    UserInteraction::Icon::Information);
        return;
    }
    // The results shown go first: a large stock-take's would otherwise be held twice.
    Release(QStringLiteral("集計しています…"));
    // Carries what the worker made back to the GUI thread in one piece, so the members change only
    // after everything has succeeded.
    struct Computed {
        std::shared_ptr<const StockResults> results;
        QByteArray signature;
        ResultsHistory::Compared history;
    };
    const QPointer<TResults> self(this);
    Computed fresh;
    // Taken before the reading starts and used for the comparison, the history and the status line
    // alike, so they all name the same moment.
    const QDateTime at = QDateTime::currentDateTime();
    {
        const WaitCursor wait;
        // The setting and the scope are read here and copied into the lambda, because widgets may
        // only be used on the GUI thread.
        const CallNumberOrder order =
            CallNumberOrder::fromSetting(DM->settings().value(AppSettings::ShelfWordHeads));
        const StockResults::Scope scope = chosenScope();
        // Through connections of the results' own (the files, or the server's list and library
        // in one snapshot), with the history read afresh from its file.
        fresh = OffThread([reader = std::shared_ptr<ListReader>(readers_()), scope, order, at,
                           file = ResultsHistory::historyFile()] {
            Computed c;
            c.results =
                std::make_shared<const StockResults>(StockResults::compute(*reader, scope, order));
            c.signature = reader->signature();
            c.history =
                ResultsHistory::compareWith(file, *c.results, c.signature, *reader, at, order);
            return c;
        });
    }
    if (!self)
        return; // gone with its check window while the results were computed
    computedAt_ = at;
    results_ = std::move(fresh.results);
    listSignature_ = fresh.signature;
    // Comes before ShowResults, which puts the returned line into the status text.
    historyLine_ = History->update(results_, computedAt_, listSignature_, std::move(fresh.history));
    ShowResults();
}

// Undoes ShowResults. The models, the chart and the history let go first, and only then is
// results_ reset; the other way round they would point at freed rows.
void TResults::Release(const QString& status) {
    for (StockSectionModel* m : models_)
        m->setResults(nullptr);
    Chart->setResults(nullptr);
    History->update(nullptr, QDateTime(), QByteArray(), {});
    results_.reset();
    listSignature_.clear();
    historyLine_.clear();
    // Back to the bare titles, as a count would belong to results that are gone.
    for (int i = 0; i < StockResults::SectionCount; ++i)
        Tabs->setTabText(i, StockResults::title(StockResults::Sections[size_t(i)]));
    for (QPushButton* b : {CsvButton, CsvAllButton, XlsxButton, PdfButton, PrintButton})
        b->setEnabled(false);
    StatusLabel->setText(status);
#ifdef __GLIBC__
    // What a large stock-take's rows took goes back to the system, not only to the heap.
    malloc_trim(0);
#endif
}

void TResults::closeEvent(QCloseEvent* event) {
    // Closed, the window no longer needs its results; 「集計」 computes them again.
    Release(QStringLiteral("範囲を選んで「集計」を押してください。"));
    QWidget::closeEvent(event);
}

// Shows the results held and can be called repeatedly, since it rebuilds everything from results_
// and historyLine_. The views get a bare pointer, so results_ must stay unchanged until Release
// has detached them.
void TResults::ShowResults() {
    if (!results_)
        return;
    for (StockSectionModel* m : models_)
        m->setResults(results_.get());
    Chart->setResults(results_.get());
    for (int i = 0; i < StockResults::SectionCount; ++i) {
        const Section s = StockResults::Sections[size_t(i)];
        // Both values are filled in by one arg() call, so a percent sign in a title is not taken
        // for a placeholder. Title X with 42 rows becomes "X (42)".
        Tabs->setTabText(i, QStringLiteral("%1 (%2)").arg(
                                StockResults::title(s), QString::number(results_->count(s))));
    }
    QStringList status{QStringLiteral("範囲：%1　　%2 現在")
                           .arg(results_->scopeLabel(),
                                computedAt_.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")))};
    // Each note gets a line of its own, between the scope with its time and the comparison with
    // the history.
    status << results_->notes();
    if (!historyLine_.isEmpty())
        status << historyLine_;
    StatusLabel->setText(status.join(u'\n'));
    for (QPushButton* b : {CsvButton, CsvAllButton, XlsxButton, PdfButton, PrintButton})
        b->setEnabled(true);
}

void TResults::ExportSectionCsv() {
    // Has to be asked first: on a history tab currentSection would answer with the last section,
    // and the wrong list would be written.
    if (const auto history = History->currentSection()) {
        History->ExportSectionCsv(*history);
        return;
    }
    const Section s = currentSection();
    const QString name = saveName(QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
                                  StockResults::title(s) + QStringLiteral(".CSV"));
    // The results are tested after the file dialog has returned, just before they are used,
    // together with the name, which is empty when nothing was chosen.
    if (results_ && !name.isEmpty())
        StockResultsToCSV(*results_, {s}, name);
}

void TResults::ExportAllCsv() {
    const QString name = saveName(QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
                                  QStringLiteral("点検結果.CSV"));
    if (results_ && !name.isEmpty())
        StockResultsToCSV(*results_, {StockResults::Sections.begin(), StockResults::Sections.end()},
                          name);
}

void TResults::ExportXlsx() {
    const QString name = saveName(QStringLiteral("Excelファイル|*.xlsx"), QStringLiteral("xlsx"),
                                  QStringLiteral("点検結果.xlsx"));
    // The workbook also receives the history's comparison, which the CSV exports of the sections
    // do not.
    if (results_ && !name.isEmpty())
        StockResultsToXlsx(*results_, name, History->comparison());
}

void TResults::ExportPdf() {
    const QString name = saveName(QStringLiteral("PDFファイル|*.pdf"), QStringLiteral("pdf"),
                                  QStringLiteral("未確認図書一覧.pdf"));
    // Passes the time of the computation, not of the export, so the PDF and the printed list refer
    // to the same moment as the status line.
    if (results_ && !name.isEmpty())
        MissingListPrint(*results_, computedAt_).toPdf(name);
}

void TResults::Print() {
    if (!results_)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so A4 is what it starts from.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("未確認図書一覧"));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        MissingListPrint(*results_, computedAt_).paint(printer);
}
