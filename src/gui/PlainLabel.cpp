#include "gui/PlainLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

bool PlainLabel::oneLine() const {
    const QString t = text();
    const bool plain = textFormat() == Qt::PlainText ||
                       (textFormat() == Qt::AutoText && !Qt::mightBeRichText(t));
    return plain && !t.contains(u'\n') && !wordWrap() && pixmap().isNull() &&
           frameShape() == QFrame::NoFrame && margin() == 0 && indent() <= 0 && !buddy() &&
           textInteractionFlags() == Qt::LinksAccessibleByMouse;
}

const QTextLayout& PlainLabel::laidOut() const {
    const QString t = text();
    if (!laidValid_ || t != laidText_) {
        laid_ = std::make_unique<QTextLayout>(t, font());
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
