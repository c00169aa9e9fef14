#pragma once

#include <QRect>
#include <QScrollBar>

// The grid's scroll bar. Every scan moves its range and value by one, which in a long list
// leaves the slider on the same pixels: the bar is then not drawn again. Anything that changes
// how it looks (slider place or length, an end reached, its size, the mouse) still redraws it.
class GridScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit GridScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // While one lives, range and value may change in several steps (a new row: the range grows,
    // then the value follows); whether the bar looks different is decided once, at its end.
    class Hold {
    public:
        explicit Hold(QScrollBar* bar);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        GridScrollBar* bar_;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Look {
        QRect slider;
        QSize size;
        bool atMinimum = false, atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    Look painted_;
    bool hasPainted_ = false;
    int holds_ = 0;
    bool changed_ = false; // a change came in while held
};
