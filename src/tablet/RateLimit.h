#pragma once

#include <QtGlobal>

// A token bucket: up to `burst` requests at once, then `perSecond` on average. Not locked:
// its owner holds the lock.
class RateLimit {
public:
    RateLimit(double perSecond, double burst) : rate_(perSecond), burst_(burst), tokens_(burst) {}
    // True when a request may go now (and counts it), at `nowMs` of a steady clock.
    bool take(qint64 nowMs);

private:
    double rate_, burst_, tokens_;
    qint64 last_ = -1;
};
