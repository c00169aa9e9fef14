#pragma once

#include <QLabel>
#include <QTextLayout>
#include <memory>

// `font` for lines of the program's own words and of numbers, laid out without OpenType
// shaping (no ligatures, no variation sequences), which costs more than the rest of laying out
// such a line.
QFont withoutShaping(QFont font);
// Whether `text` needs OpenType shaping to be drawn right: a combining mark, a variation
// selector (the ideographic ones of Japanese names among them), a joiner, or a script other
// than Latin, Greek, Cyrillic, kana, Han and Hangul. Text read from a database (a title, a
// name) is laid out without shaping unless it needs it.
bool needsShaping(const QString& text);

// A label for one line of plain text that lays its text out once per change. QLabel lays its
// text out again at every paint, and the check window paints its count, its progress and the
// feedback lines at every scan. Anything else a QLabel can show (rich text, several lines,
// word wrap, a frame, a picture, a selectable text, a mnemonic) is drawn by QLabel as before.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The width the text needs, from the layout the label then draws.
    qreal textWidth() const;
    // The text cut to `width` with "…" at its end, measured on that layout; the text itself
    // when it fits.
    QString elided(int width) const;
    // setText() that marks for drawing only the part of the line that changed (a count's last
    // digits, a number inside a sentence), not the whole label; as setText() where that part
    // cannot be told.
    void setLine(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool oneLine() const;
    // Where the laid-out line starts, as paintEvent() places it.
    qreal lineLeft(const QTextLayout& laid) const;
    const QTextLayout& laidOut() const;

    mutable std::unique_ptr<QTextLayout> laid_;
    mutable QString laidText_;
    mutable bool laidValid_ = false;
};
