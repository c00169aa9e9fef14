#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Keys typed through the X server (xdotool, into the window in front) as a keyboard-wedge reader
// types them, so that they come the whole way a reader's keys come: read from the display,
// mapped, past the input method and the focus. What is counted is the processor time of this
// thread from the first key reaching the application until `done` holds and what the keys set
// off (the window drawn again) has been handled; xdotool's own time is not this thread's.
class XKeys : public QObject {
public:
    explicit XKeys(QWidget* window);
    ~XKeys() override;
    // Types `text` ("\r" for Enter) and waits (ten minutes at most, else throws); the
    // processor seconds counted.
    double type(const QString& text, const std::function<bool()>& done);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* window_;
    bool armed_ = false;
    double startCpu_ = -1;
};
