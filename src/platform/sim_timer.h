// A simulated timer service for tests: virtual time that the test advances. Expiries fire on
// the calling thread, in deadline order (ties in arming order), and while a callback runs the
// clock reports that expiry's scheduled time, so a whole playback runs deterministically and
// fast. Install it with CScopedTimerService; GetTickCount then reads virtual time too.
#pragma once

#include "platform/clock.h"
#include "platform/timer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A clock that only moves when told to.
class CManualClock final : public IClock {
public:
    explicit CManualClock(std::int64_t startNs = 0) : m_now(startNs) {}
    std::int64_t NowNs() const noexcept override { return m_now.load(std::memory_order_acquire); }
    void Set(std::int64_t ns) { m_now.store(ns, std::memory_order_release); }

private:
    std::atomic<std::int64_t> m_now; // other threads (test inputs) may read it
};

class CSimTimerService final : public ITimerService {
public:
    // Virtual time starts at startNs; at most `capacity` one-shots may be pending, as with the
    // real service's fixed table.
    explicit CSimTimerService(std::int64_t startNs = 0, int capacity = kMaxPendingTimers);

    UINT SetEvent(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) override;
    // As on the timer thread: a pending expiry is cancelled; the one whose callback is running
    // answers TIMERR_NOERROR (it is already under way); others TIMERR_NOCANDO.
    UINT KillEvent(UINT timerId) override;
    const IClock& Clock() const override { return m_clock; }

    std::int64_t NowNs() const { return m_clock.NowNs(); }
    // Fires every expiry due up to and including timeNs, then leaves the clock at timeNs (never
    // moves it back). Returns how many fired.
    int RunUntil(std::int64_t timeNs);
    int Advance(std::int64_t deltaNs) { return RunUntil(NowNs() + deltaNs); }
    // Fires expiries one after the other, moving the clock to each, until none is pending or the
    // next one lies beyond NowNs() + limitNs. Returns true when nothing is left pending.
    bool RunUntilIdle(std::int64_t limitNs = 3600LL * 1000000000);

    int Pending() const;
    // The scheduled time of the earliest pending expiry, or -1 when none is pending.
    std::int64_t NextDeadlineNs() const;
    std::uint64_t Fired() const { return m_fired; }

private:
    struct Entry {
        UINT id;
        std::int64_t deadlineNs;
        std::uint64_t order;
        LPTIMECALLBACK callback;
        DWORD_PTR user;
    };
    // Removes and returns the earliest entry due at or before limitNs; false when none.
    bool PopDue(std::int64_t limitNs, Entry& out);
    void Fire(const Entry& e);

    mutable std::mutex m_lock;
    CManualClock m_clock;
    std::vector<Entry> m_pending;
    std::size_t m_capacity;
    UINT m_nextId = 1;
    std::uint64_t m_order = 0;
    std::uint64_t m_fired = 0;
    UINT m_running = 0; // the expiry whose callback runs now
};
