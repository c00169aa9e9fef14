/*
 * Refills lazily inside take() itself: at 2 per second, 500 ms adds one token.
 */
#include "tablet/RateLimit.h"

#include <algorithm>

bool RateLimit::take(qint64 nowMs) {
    if (last_ >= 0 && nowMs > last_)
        tokens_ = std::min(burst_, tokens_ + double(nowMs - last_) * rate_ / 1000.0);
    last_ = std::max(last_, nowMs);
    if (tokens_ < 1.0)
        return false;
    tokens_ -= 1.0;
    return true;
}
