#include "gui/PlainLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace {

// Text that may run right to left places its characters out of order: drawn whole.
bool mayRunRightToLeft(const QString& text) {
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QFont withoutShaping(QFont font) {
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

bool needsShaping(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x200C ||
            c == 0x200D)
            return true;
        switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            break;
        }
        switch (QChar::script(c)) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Han:
        case QChar::Script_Hangul:
            break;
        default:
            return true;
        }
    }
    return false;
}

bool PlainLabel::oneLine() const {
    const QString t = text();
    const bool plain =
        textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(t));
    return plain && !t.contains(u'\n') && !wordWrap() && pixmap().isNull() &&
           frameShape() == QFrame::NoFrame && margin() == 0 && indent() <= 0 && !buddy() &&
           textInteractionFlags() == Qt::LinksAccessibleByMouse;
}

const QTextLayout& PlainLabel::laidOut() const {
    const QString t = text();
    if (!laidValid_ || t != laidText_) {
        const QFont f = font();
        const bool shaped = !(f.styleStrategy() & QFont::PreferNoShaping) && needsShaping(t);
        laid_ = std::make_unique<QTextLayout>(t, shaped ? f : withoutShaping(f));
        laid_->setCacheEnabled(true); // shaped once, drawn at every paint
        laid_->beginLayout();
        QTextLine line = laid_->createLine();
        if (line.isValid())
            line.setLeadingIncluded(false);
        laid_->endLayout();
        laidText_ = t;
        laidValid_ = true;
    }
    return *laid_;
}

qreal PlainLabel::textWidth() const {
    const QTextLayout& laid = laidOut();
    return laid.lineCount() > 0 ? laid.lineAt(0).naturalTextWidth() : 0;
}

QString PlainLabel::elided(int width) const {
    const QString t = text();
    const QTextLayout& laid = laidOut();
    if (laid.lineCount() == 0 || laid.lineAt(0).naturalTextWidth() <= width)
        return t;
    const QString ellipsis(QChar(0x2026));
    const qreal room = width - QFontMetricsF(laid.font()).horizontalAdvance(ellipsis);
    if (room <= 0)
        return ellipsis;
    // The last cursor position that still fits, kept off the middle of a pair of surrogates
    // and of a character with its marks.
    int cut = laid.lineAt(0).xToCursor(room, QTextLine::CursorBetweenCharacters);
    while (cut > 0 && laid.lineAt(0).cursorToX(cut) > room)
        cut = laid.previousCursorPosition(cut);
    if (!laid.isValidCursorPosition(cut))
        cut = laid.previousCursorPosition(cut);
    return t.left(cut) + ellipsis;
}

qreal PlainLabel::lineLeft(const QTextLayout& laid) const {
    const QRect area = contentsRect();
    const qreal width = laid.lineCount() > 0 ? laid.lineAt(0).naturalTextWidth() : 0;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignRight)
        return area.left() + area.width() - width;
    if (align & Qt::AlignHCenter)
        return area.left() + (area.width() - width) / 2;
    return area.left();
}

void PlainLabel::setLine(const QString& t) {
    const QString old = text();
    if (t == old)
        return;
    // Only a shown one-line text, drawn here, is compared; anything else draws anew.
    if (!isVisible() || !updatesEnabled() || !oneLine() || old.isEmpty() || t.isEmpty() ||
        t.contains(u'\n') || Qt::mightBeRichText(t) || mayRunRightToLeft(old) ||
        mayRunRightToLeft(t)) {
        setText(t);
        return;
    }
    laidOut();
    const std::unique_ptr<QTextLayout> before = std::move(laid_);
    laidValid_ = false;
    // QLabel marks the whole label for drawing; the part that changed is marked below.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(t);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    const QTextLayout& after = laidOut();
    if (before->lineCount() == 0 || after.lineCount() == 0) {
        update();
        return;
    }
    const QTextLine oldLine = before->lineAt(0);
    const QTextLine newLine = after.lineAt(0);
    const qreal oldX = lineLeft(*before);
    const qreal newX = lineLeft(after);
    // The characters both share at the start and at the end, less one each: a neighbour of a
    // changed character may be shaped or kerned with it.
    const qsizetype shorter = std::min(old.size(), t.size());
    qsizetype prefix = 0;
    while (prefix < shorter && old[prefix] == t[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == t[t.size() - 1 - suffix])
        ++suffix;
    prefix = std::max<qsizetype>(0, prefix - 1);
    suffix = std::max<qsizetype>(0, suffix - 1);
    qreal left = std::min(oldX, newX);
    qreal right = std::max(oldX + oldLine.naturalTextWidth(), newX + newLine.naturalTextWidth());
    // The shared start stays on its pixels where the line starts at the same place, the shared
    // end where it ends at the same place.
    if (prefix > 0 && std::abs(oldX - newX) < 0.01)
        left = oldX + std::min(oldLine.cursorToX(int(prefix)), newLine.cursorToX(int(prefix)));
    if (suffix > 0) {
        const qreal oldEnd = oldX + oldLine.cursorToX(int(old.size() - suffix));
        const qreal newEnd = newX + newLine.cursorToX(int(t.size() - suffix));
        if (std::abs(oldEnd - newEnd) < 0.01)
            right = std::max(oldEnd, newEnd);
    }
    // A glyph may reach a little beyond its advance (bold, anti-aliasing).
    const int margin = 3;
    const QRect area = contentsRect();
    const int x0 = int(std::floor(std::max(left, qreal(area.left())))) - margin;
    const int x1 = int(std::ceil(std::min(right, qreal(area.right() + 1)))) + margin;
    const QRect changed = QRect(x0, area.top(), std::max(1, x1 - x0), area.height()) & area;
    update(changed.isEmpty() ? area : changed);
}

void PlainLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange)
        laidValid_ = false;
    QLabel::changeEvent(e);
}

void PlainLabel::paintEvent(QPaintEvent* e) {
    if (!oneLine()) {
        QLabel::paintEvent(e);
        return;
    }
    if (text().isEmpty())
        return;
    const QTextLayout& laid = laidOut();
    if (laid.lineCount() == 0)
        return;
    const QTextLine line = laid.lineAt(0);
    const QRect area = contentsRect();
    const QSizeF size(line.naturalTextWidth(), line.height());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & Qt::AlignRight)
        x = area.left() + area.width() - size.width();
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - size.width()) / 2;
    qreal y = area.top() + (area.height() - size.height()) / 2; // QLabel's default: centred
    if (align & Qt::AlignTop)
        y = area.top();
    else if (align & Qt::AlignBottom)
        y = area.top() + area.height() - size.height();
    QPainter p(this);
    p.setClipRect(area); // as QLabel: a text longer than the label is cut at its edge
    p.setPen(QPen(palette().brush(foregroundRole()), 1));
    laid.draw(&p, QPointF(x, y));
}
