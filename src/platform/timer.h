// Timer services: one-shot expiries on one timer thread, with absolute deadlines.
//
// A one-shot armed from inside an expiry is measured from that expiry's scheduled time,
// not from "now", so a chain of expiries does not drift. The service behind these calls is
// the real timer thread unless a test installs a simulated one (SetTimerService).
//
// The timer thread starts at the first use and runs with SCHED_FIFO (a low real-time priority,
// below audio servers) where the system allows it, as a normal thread otherwise. Expiries run
// one at a time, earliest deadline first, in arming order when deadlines are equal.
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
constexpr UINT TIMERR_NOERROR = 0;
// Delays timeSetEvent accepts, in milliseconds (what timeGetDevCaps reports).
constexpr UINT kTimerPeriodMin = 1;
constexpr UINT kTimerPeriodMax = 65535;
// How many one-shots may be pending at once; timeSetEvent answers 0 beyond that.
constexpr int kMaxPendingTimers = 64;

// Fills caps (size must be at least sizeof(TIMECAPS)); TIMERR_NOCANDO otherwise.
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// The timer thread always waits on absolute deadlines with the system's best accuracy, so a
// period changes nothing; the requests are still counted so each begin must be paired with an
// end of the same period (TIMERR_NOCANDO for a period out of range or an unpaired end).
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);
// Periods begun and not yet ended (diagnostics and tests).
int TimerPeriodsOutstanding();
// One-shot expiry `delayMs` after "now" (or, from inside an expiry, after its scheduled
// time). Returns a timer id, or 0 on failure: a delay outside 1..65535 ms, flags other than
// TIME_ONESHOT, no callback, or all kMaxPendingTimers slots in use. Real-time safe: no
// allocation, no lock; an expiry whose time has already passed fires at once.
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                  UINT flags);
// The same with a delay in nanoseconds, for callers that keep sub-millisecond accuracy.
UINT timeSetEventNs(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user);
// Cancels a pending expiry; when its callback is running on the timer thread, waits for it
// to return (from the timer thread itself it does not wait). Returns TIMERR_NOCANDO for an
// unknown id or one whose expiry has already completed. Not real-time safe when it waits.
UINT timeKillEvent(UINT timerId);
// Milliseconds since an arbitrary origin, from the service's clock.
DWORD GetTickCount();
// Inside an expiry: its scheduled time on the service's clock, the moment the messages it
// sends are meant for (the thread may have woken a little later). Elsewhere: now. Real-time
// safe.
std::int64_t timeGetScheduledNs() noexcept;

class IClock;

// What stands behind the calls above.
class ITimerService {
public:
    virtual ~ITimerService() = default;
    virtual UINT SetEvent(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) = 0;
    virtual UINT KillEvent(UINT timerId) = 0;
    virtual const IClock& Clock() const = 0;
    // See timeGetScheduledNs. A service whose clock reads an expiry's scheduled time while its
    // callback runs (the simulated one) needs nothing more.
    virtual std::int64_t ScheduledNs() const noexcept;
};

// Installs the service behind the free functions (nullptr: back to the real timer thread).
// Returns the previous one. Not to be called while an expiry is pending.
ITimerService* SetTimerService(ITimerService* service);
ITimerService& GetTimerService();

// Installs a service for the life of a scope (tests) and puts the previous one back.
class CScopedTimerService {
public:
    explicit CScopedTimerService(ITimerService& service) : m_prev(SetTimerService(&service)) {}
    ~CScopedTimerService() { SetTimerService(m_prev); }
    CScopedTimerService(const CScopedTimerService&) = delete;
    CScopedTimerService& operator=(const CScopedTimerService&) = delete;

private:
    ITimerService* m_prev;
};
