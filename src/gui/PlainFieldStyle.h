#pragma once

#include <QProxyStyle>

// The style of a line edit that is drawn at every key: its panel as a flat base with a
// one-pixel frame (in the highlight colour while it has the focus), drawn with straight lines
// instead of the antialiased rounded outline of the desktop's style, which costs more than
// the field's text. Everything else is the application's style.
class PlainFieldStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Made for `field`, which it then styles, and owned by it.
    static void apply(QWidget* field);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    PlainFieldStyle();
};
