/*
 * Draws a line edit's panel and frame with plain fills and rectangles, and leaves every other
 * primitive to the base style.
 */
#include "gui/PlainFieldStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QWidget>

// Built from the style's name to get an instance of its own: a QProxyStyle given the application's
// style object would take ownership of it.
PlainFieldStyle::PlainFieldStyle() : QProxyStyle(QApplication::style()->name()) {}

void PlainFieldStyle::apply(QWidget* field) {
    auto* style = new PlainFieldStyle;
    // setStyle() does not take ownership, so the parent is what deletes the style.
    style->setParent(field);
    field->setStyle(style);
}

void PlainFieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit: {
        painter->fillRect(option->rect, option->palette.base());
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0)
            drawPrimitive(PE_FrameLineEdit, option, painter, widget);
        return;
    }
    case PE_FrameLineEdit: {
        const bool focus = option->state & State_HasFocus;
        painter->setPen(focus ? option->palette.highlight().color()
                              : option->palette.dark().color());
        painter->setBrush(Qt::NoBrush);
        // drawRect() covers one pixel more than the width it is given, so a field 100 wide is
        // passed as 99. Focus adds a second ring just inside.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        if (focus)
            painter->drawRect(option->rect.adjusted(1, 1, -2, -2));
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}
