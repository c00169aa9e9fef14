#include "gui/ScanFeedback.h"

#include "gui/PlainLabel.h"

#include <QFileInfo>
#include <QLabel>
#include <algorithm>

namespace {

PlainLabel* line(QWidget* parent, const char* name, int pixels, bool bold) {
    auto* label = new PlainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f = parent->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Stored texts may hold line breaks and runs of spaces; each line shows one line.
QString oneLine(const QString& text) {
    return text.simplified();
}

QString statusOf(const ScanOutcome& o) {
    QString s = o.Book_ID ? QStringLiteral("No.%1").arg(*o.Book_ID) : QStringLiteral("番号なし");
    if (o.repeat())
        s += QStringLiteral("　%1回目（最初は連番 %2）").arg(o.scanNumber).arg(o.firstSNo);
    return s;
}

// Why a known book should not stand on the shelf; empty for one that should.
QString warningOf(const ScanOutcome& o) {
    if (o.check != ScanOutcome::Check::Known)
        return QString();
    if (!o.held)
        return QStringLiteral("除籍済みの本です");
    if (o.onLoan)
        return QStringLiteral("貸出中の本です（返却処理をしてください）");
    return QString();
}

} // namespace

ScanFeedback::ScanFeedback(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    statusLabel_ = line(this, "FeedbackStatus", 16, true);
    // The status line is the program's own words and numbers.
    statusLabel_->setFont(withoutShaping(statusLabel_->font()));
    titleLabel_ = line(this, "FeedbackTitle", 26, true);
    detailLabel_ = line(this, "FeedbackDetail", 16, false);
    clear();
}

QColor ScanFeedback::background(Tone tone) {
    switch (tone) {
    case Tone::Known:
        return QColor(0xd6, 0xf5, 0xd6);
    case Tone::Repeat:
        return QColor(0xff, 0xd8, 0x80);
    case Tone::Problem:
        return QColor(0xff, 0xc4, 0xc4);
    case Tone::Shelf:
        return QColor(0xc8, 0xdc, 0xff);
    case Tone::Warning:
        return QColor(0xff, 0x9c, 0x3c);
    case Tone::None:
        break;
    }
    return QColor();
}

void ScanFeedback::clear() {
    setTexts(Tone::None, QString(), QString(), QString());
}

void ScanFeedback::showOutcome(const ScanOutcome& o) {
    const QString status = statusOf(o);
    if (!o.recorded) {
        // The reason is in the error box; this line says what to do once it is gone.
        setTexts(Tone::Problem, status, QStringLiteral("記録できませんでした"),
                 QStringLiteral(
                     "コードは欄に残っています。原因を取り除いてから Enter を押してください"));
    } else if (o.isbn) {
        setTexts(Tone::Problem, status, QStringLiteral("ISBNのバーコードです"),
                 QStringLiteral("図書館のラベルのバーコードを読み込んでください"));
    } else if (o.check == ScanOutcome::Check::Unknown) {
        setTexts(Tone::Problem, status, QStringLiteral("登録されていない番号です"),
                 QStringLiteral("この番号をメモして後で確認してください"));
    } else {
        Tone tone = o.repeat()                             ? Tone::Repeat
                    : o.check == ScanOutcome::Check::Known ? Tone::Known
                                                           : Tone::None;
        QString title, detail;
        if (o.check == ScanOutcome::Check::Known) {
            title = oneLine(o.title);
            if (title.isEmpty())
                title = QStringLiteral("（書名なし）");
            // The call number first: a long author is what gets cut.
            QStringList parts;
            if (const QString call = oneLine(o.callNumber); !call.isEmpty())
                parts << QStringLiteral("請求記号 ") + call;
            if (const QString author = oneLine(o.author); !author.isEmpty())
                parts << author;
            detail = parts.join(QStringLiteral("　"));
        }
        QString shownStatus = status;
        int others = 0; // books other than this one to put back
        for (const ShelfNote& note : o.shelfNotes) {
            if (note.current && note.actionable()) {
                tone = Tone::Shelf;
                detail = note.text();
            } else if (!note.current && note.actionable()) {
                ++others;
            }
        }
        if (others > 0)
            shownStatus += QStringLiteral("　配架確認 %1 冊（配架確認の欄）").arg(others);
        if (const QString warning = warningOf(o); !warning.isEmpty()) {
            tone = Tone::Warning;
            detail = warning;
        }
        if (o.queued) {
            // Kept on this PC until the server answers: no sequence number yet. The book stays
            // in sight; the state of its sending is the status line's end.
            if (title.isEmpty())
                title = QStringLiteral("（送信待ち）");
            sentSNo_ = 0;
            baseStatus_ = shownStatus;
            shownStatus += QStringLiteral("　送信待ち");
        }
        setTexts(tone, shownStatus, title, detail);
        waiting_ = o.queued;
    }
}

void ScanFeedback::showKept(const ScanOutcome& o, int kept) {
    setTexts(Tone::Problem, statusOf(o) + QStringLiteral("　記録を保留（%1 件）").arg(kept),
             QStringLiteral("ディスクがいっぱいです"),
             QStringLiteral("%1 に書き込めません").arg(QFileInfo(o.fullDisk).fileName()));
}

void ScanFeedback::queueSent(qint64 SNo) {
    if (!waiting_)
        return;
    // The shown scan is the newest of this PC's: its row is the highest told.
    sentSNo_ = std::max(sentSNo_, SNo);
    const QString status =
        baseStatus_ + (sentSNo_ > 0 ? QStringLiteral("　送信済み（連番 %1）").arg(sentSNo_)
                                    : QStringLiteral("　送信済み"));
    setTexts(tone_, status, title_ == QStringLiteral("（送信待ち）") ? QString() : title_, detail_);
    waiting_ = true; // a later row of the same turn may still come
}

void ScanFeedback::setTexts(Tone tone, const QString& status, const QString& title,
                            const QString& detail) {
    // A new palette travels to every label: only when the tone changes.
    if (tone != tone_) {
        // Without a tone the area is the window's own background.
        setAutoFillBackground(tone != Tone::None);
        if (tone != Tone::None) {
            QPalette pal = palette();
            pal.setColor(QPalette::Window, background(tone));
            pal.setColor(QPalette::WindowText, Qt::black);
            setPalette(pal);
        }
    }
    tone_ = tone;
    waiting_ = false;
    status_ = status;
    title_ = title;
    detail_ = detail;
    layOut();
}

// Long texts are cut at the label's width with "…"; the whole text is the tooltip.
void ScanFeedback::layOut() {
    size_t i = 0;
    for (const auto& [label, text] : lines()) {
        auto& [laidText, laidWidth] = laidOut_[i++];
        if (laidWidth == label->width() && laidText == *text && !laidText.isNull())
            continue;
        laidText = *text;
        laidWidth = label->width();
        // Measured by the label's own layout, which it then draws: a text that fits is laid
        // out once.
        label->setLine(*text);
        QString shown = *text;
        if (label->textWidth() > label->width()) {
            shown = label->elided(std::max(0, label->width()));
            label->setLine(shown);
        }
        label->setToolTip(shown == *text ? QString() : *text);
    }
}

// The lines stacked from the top, each as high as its font needs. Placed by hand rather than
// by a layout: a layout would measure every label's new text again at every scan.
void ScanFeedback::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    const QRect area = contentsRect().adjusted(8, 2, -8, -2);
    int y = area.top();
    for (const auto& [label, text] : lines()) {
        const int height = label->fontMetrics().height();
        label->setGeometry(area.left(), y, area.width(), height);
        y += height;
    }
    layOut();
}

std::array<std::pair<PlainLabel*, const QString*>, 3> ScanFeedback::lines() const {
    return {{{statusLabel_, &status_}, {titleLabel_, &title_}, {detailLabel_, &detail_}}};
}
