#pragma once

#include <QString>
#include <sys/types.h>

// A virtual X display of the benchmark's own, as a librarian's desktop: Xvfb on a free display
// number (1280x1024) with the openbox window manager. DISPLAY points at it while it lives, so a
// Qt application made afterwards on the xcb platform draws its windows there. Both processes
// are stopped when it goes.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const QString& name() const { return name_; } // ":12"

private:
    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    QString name_;
};
