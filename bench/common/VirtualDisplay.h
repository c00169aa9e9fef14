#pragma once

#include <QProcess>
#include <memory>

// A real X display with a window manager for a benchmark's windows (the xcb platform, as on a
// desktop): the one given in DISPLAY, or Xvfb with openbox started here and stopped with this
// object. Made before the QApplication.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    std::unique_ptr<QProcess> server_, windowManager_;
};
