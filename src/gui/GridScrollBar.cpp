#include "gui/GridScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

GridScrollBar::GridScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

GridScrollBar::Look GridScrollBar::look() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            size(), value() <= minimum(), value() >= maximum()};
}

void GridScrollBar::sliderChange(SliderChange change) {
    // A bar that fades in and out shows itself on every change; the others only when they look
    // different from what was drawn last (a pending update draws the newest state anyway).
    const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    if (transient || isSliderDown() || change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (holds_ > 0) {
        changed_ = true;
        return;
    }
    if (!hasPainted_ || !isVisible() || look() != painted_)
        QScrollBar::sliderChange(change);
}

GridScrollBar::Hold::Hold(QScrollBar* bar) : bar_(qobject_cast<GridScrollBar*>(bar)) {
    if (bar_)
        ++bar_->holds_;
}

GridScrollBar::Hold::~Hold() {
    if (!bar_ || --bar_->holds_ > 0 || !bar_->changed_)
        return;
    bar_->changed_ = false;
    if (!bar_->hasPainted_ || !bar_->isVisible() || bar_->look() != bar_->painted_)
        bar_->update();
}

void GridScrollBar::paintEvent(QPaintEvent* e) {
    painted_ = look();
    hasPainted_ = true;
    QScrollBar::paintEvent(e);
}
