/*
 * Implements the steady clock as steady_clock's nanosecond count and hands out one shared
 * instance.
 */
#include "platform/clock.h"

#include <chrono>

std::int64_t SteadyClock::NowNs() const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SteadyClock& SteadyClock::Instance() {
    static SteadyClock clock;
    return clock;
}
