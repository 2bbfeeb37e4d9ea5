// Timer services: one-shot expiries on one timer thread, with absolute deadlines.
//
// A one-shot armed from inside an expiry is measured from that expiry's scheduled time,
// not from "now", so a chain of expiries does not drift. The service behind these calls is
// the real timer thread unless a test installs a simulated one (SetTimerService).
#pragma once

#include "platform/types.h"

#include <cstdint>

// Called on the timer thread at each expiry. Real-time: no allocation, locks or logging.
using LPTIMECALLBACK = void (*)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

constexpr UINT TIME_ONESHOT = 0x0000;

UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);
// One-shot expiry `delayMs` after "now" (or, from inside an expiry, after its scheduled
// time). Returns a timer id, or 0 on failure. Real-time safe.
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                  UINT flags);
// The same with a delay in nanoseconds, for callers that keep sub-millisecond accuracy.
UINT timeSetEventNs(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user);
// Cancels a pending expiry; when its callback is running on the timer thread, waits for it
// to return (never call from inside the callback). Returns TIMERR_NOCANDO for an unknown id.
UINT timeKillEvent(UINT timerId);
// Milliseconds since an arbitrary origin, from the service's clock.
DWORD GetTickCount();

class IClock;

// What stands behind the calls above.
class ITimerService {
public:
    virtual ~ITimerService() = default;
    virtual UINT SetEvent(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) = 0;
    virtual UINT KillEvent(UINT timerId) = 0;
    virtual const IClock& Clock() const = 0;
};

// Installs the service behind the free functions (nullptr: back to the real timer thread).
// Returns the previous one. Not to be called while an expiry is pending.
ITimerService* SetTimerService(ITimerService* service);
ITimerService& GetTimerService();
