// Time sources. Everything that needs "now" asks an IClock, so tests can swap the steady
// clock for a simulated one and run a whole playback in virtual time.
#pragma once

#include <cstdint>

class IClock {
public:
    virtual ~IClock() = default;
    // Nanoseconds since an arbitrary fixed origin; never goes backwards. Real-time safe.
    virtual std::int64_t NowNs() const noexcept = 0;
};

// The monotonic system clock.
class SteadyClock final : public IClock {
public:
    std::int64_t NowNs() const noexcept override;
    static SteadyClock& Instance();
};
