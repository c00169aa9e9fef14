#include "gui/ShelfNotesView.h"

#include "gui/ScanFeedback.h"

#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString colourOf(ShelfNote::Kind kind) {
    switch (kind) {
    case ShelfNote::Kind::Misplaced:
    case ShelfNote::Kind::Confirmed:
        return ScanFeedback::background(ScanFeedback::Tone::Shelf).name();
    case ShelfNote::Kind::Unsure:
        return QStringLiteral("#e6eeff");
    case ShelfNote::Kind::TakenBack:
        return QStringLiteral("#e8e8e8");
    }
    return QString();
}

} // namespace

ShelfNotesView::ShelfNotesView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ShelfNotes"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(2);
    caption_ = new QLabel(QStringLiteral("配架確認（棚の順に合わない本）"), this);
    caption_->setObjectName(QStringLiteral("ShelfNotesCaption"));
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("ShelfNotesText"));
    text_->setAccessibleName(QStringLiteral("配架確認"));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFocusPolicy(Qt::NoFocus); // the reader's keys stay in the scan field
    text_->setOpenLinks(false);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setLineWrapMode(QTextEdit::WidgetWidth);
    layout->addWidget(caption_);
    layout->addWidget(text_, 1);
    render();
}

void ShelfNotesView::add(const std::vector<ShelfNote>& notes) {
    if (notes.empty())
        return;
    // The newest on top: first the books to put back, in the order said, then the notes
    // taken back.
    std::vector<ShelfNote> fresh;
    for (const bool act : {true, false})
        for (const ShelfNote& n : notes)
            if ((n.kind != ShelfNote::Kind::TakenBack) == act)
                fresh.push_back(n);
    notes_.erase(std::remove_if(notes_.begin(), notes_.end(),
                                [&](const ShelfNote& o) {
                                    return std::any_of(
                                        fresh.begin(), fresh.end(),
                                        [&](const ShelfNote& n) { return n.bookId == o.bookId; });
                                }),
                 notes_.end());
    notes_.insert(notes_.begin(), fresh.begin(), fresh.end());
    if (notes_.size() > size_t(MaxBooks))
        notes_.resize(size_t(MaxBooks));
    render();
}

void ShelfNotesView::clear() {
    notes_.clear();
    render();
}

QStringList ShelfNotesView::lines() const {
    QStringList out;
    for (const ShelfNote& n : notes_)
        out << n.line();
    return out;
}

// Rebuilt only when notes come, which few scans bring; a scan without notes costs nothing here.
void ShelfNotesView::render() {
    if (notes_.empty()) {
        text_->setHtml(QStringLiteral("<p style='color:#606060'>棚の順に合わない本があると、"
                                      "ここにその本と入れる場所が出ます。</p>"));
        return;
    }
    QString html;
    for (const ShelfNote& n : notes_) {
        const bool gone = n.kind == ShelfNote::Kind::TakenBack;
        // Paragraphs, not tables: a table costs the document's layout many times more, and the
        // panel is laid out anew at every scan that brings a note.
        html += QStringLiteral("<p style='background-color:%1; margin-top:0; margin-bottom:4px'>"
                               "<b%2>%3</b><br>%4</p>")
                    .arg(colourOf(n.kind),
                         gone ? QStringLiteral(" style='color:#606060'") : QString(),
                         n.heading().toHtmlEscaped(), n.text().toHtmlEscaped());
    }
    if (notes_.size() >= size_t(MaxBooks))
        html += QStringLiteral("<p style='color:#606060'>これより前の本は、点検結果の「配架違い」で"
                               "見られます。</p>");
    text_->setHtml(html);
}
