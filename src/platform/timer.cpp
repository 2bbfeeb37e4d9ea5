// The real timer service: one thread that sleeps until the earliest absolute deadline of a small
// fixed table of one-shots and runs each expiry's callback in deadline order.
//
// Arming and cancelling are lock-free: every slot has one 32-bit word holding its state and a
// generation (the timer id is derived from both), changed only by compare-and-swap. The thread
// sleeps in a futex wait with an absolute CLOCK_MONOTONIC deadline (the clock behind
// std::chrono::steady_clock), so a slot armed by another thread can wake it without a lock, and
// an expiry is never late by the time taken to compute the sleep.
#include "platform/timer.h"

#include "platform/clock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

long Futex(std::atomic<std::uint32_t>* addr, int op, std::uint32_t val, const timespec* ts,
           std::uint32_t bitset) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(addr), op, val, ts, nullptr, bitset);
}

// Slot word: generation in the upper bits, state in the low two, a "someone waits" flag in bit 2.
enum : std::uint32_t {
    kFree = 0,
    kClaimed = 1, // being filled by timeSetEvent
    kArmed = 2,
    kFiring = 3,
    kStateMask = 3,
    kWaiterBit = 4,
    kGenShift = 3,
};
constexpr std::uint32_t kGenMask = (1u << (32 - kGenShift)) - 1;
constexpr std::uint32_t kSlots = kMaxPendingTimers;

std::uint32_t StateOf(std::uint32_t w) {
    return w & kStateMask;
}
std::uint32_t GenOf(std::uint32_t w) {
    return w >> kGenShift;
}
std::uint32_t MakeWord(std::uint32_t gen, std::uint32_t state) {
    return ((gen & kGenMask) << kGenShift) | state;
}

// Ids: generation * slots + slot + 1; generations wrap below kIdGenLimit so ids fit 32 bits.
// An id comes back only after 67 million more one-shots on the same slot.
constexpr std::uint32_t kIdGenLimit = (UINT_MAX - kSlots) / kSlots;
static_assert(kIdGenLimit <= kGenMask);
UINT MakeId(std::uint32_t gen, std::uint32_t slot) {
    return gen * kSlots + slot + 1;
}

// The expiry running on this thread (timer thread only), so a one-shot armed from inside it is
// measured from its scheduled time.
thread_local bool t_onTimerThread = false;
thread_local std::int64_t t_scheduledNs = 0;

class CRealTimerService final : public ITimerService {
public:
    CRealTimerService() {
        for (Slot& s : m_slots)
            s.word.store(MakeWord(0, kFree), std::memory_order_relaxed);
        m_thread = std::thread([this] { Run(); });
    }

    ~CRealTimerService() override {
        m_stop.store(true, std::memory_order_release);
        Wake();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::int64_t ScheduledNs() const noexcept override {
        return t_onTimerThread ? t_scheduledNs : SteadyClock::Instance().NowNs();
    }

    UINT SetEvent(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) override {
        if (!callback || delayNs < 0)
            return 0;
        const std::int64_t base = t_onTimerThread ? t_scheduledNs : SteadyClock::Instance().NowNs();
        for (std::uint32_t i = 0; i < kSlots; ++i) {
            Slot& s = m_slots[i];
            std::uint32_t w = s.word.load(std::memory_order_relaxed);
            if (StateOf(w) != kFree)
                continue;
            const std::uint32_t gen = (GenOf(w) + 1) % kIdGenLimit;
            if (!s.word.compare_exchange_strong(w, MakeWord(gen, kClaimed),
                                                std::memory_order_acquire))
                continue;
            s.deadlineNs.store(base + delayNs, std::memory_order_relaxed);
            s.callback.store(callback, std::memory_order_relaxed);
            s.user.store(user, std::memory_order_relaxed);
            s.order.store(m_order.fetch_add(1, std::memory_order_relaxed),
                          std::memory_order_relaxed);
            s.word.store(MakeWord(gen, kArmed), std::memory_order_release);
            if (!t_onTimerThread)
                Wake(); // the timer thread rescans after each callback anyway
            return MakeId(gen, i);
        }
        return 0;
    }

    UINT KillEvent(UINT timerId) override {
        if (timerId == 0)
            return TIMERR_NOCANDO;
        const std::uint32_t slot = (timerId - 1) % kSlots;
        Slot& s = m_slots[slot];
        std::uint32_t w = s.word.load(std::memory_order_acquire);
        for (;;) {
            if (MakeId(GenOf(w), slot) != timerId)
                return TIMERR_NOCANDO;
            switch (StateOf(w)) {
            case kArmed:
                if (s.word.compare_exchange_weak(w, MakeWord(GenOf(w), kFree),
                                                 std::memory_order_acq_rel))
                    return TIMERR_NOERROR;
                continue;
            case kFiring:
                if (t_onTimerThread)
                    return TIMERR_NOERROR; // its own callback, or another one: cannot wait here
                if (!(w & kWaiterBit) &&
                    !s.word.compare_exchange_weak(w, w | kWaiterBit, std::memory_order_acq_rel))
                    continue;
                w |= kWaiterBit;
                Futex(&s.word, FUTEX_WAIT_PRIVATE, w, nullptr, 0);
                w = s.word.load(std::memory_order_acquire);
                if (MakeId(GenOf(w), slot) != timerId || StateOf(w) != kFiring)
                    return TIMERR_NOERROR;
                continue;
            case kClaimed: // cannot be: the id is only handed out once armed
            case kFree:
            default:
                return TIMERR_NOCANDO;
            }
        }
    }

    const IClock& Clock() const override { return SteadyClock::Instance(); }

private:
    struct alignas(64) Slot {
        std::atomic<std::uint32_t> word{0};
        std::atomic<std::int64_t> deadlineNs{0};
        std::atomic<LPTIMECALLBACK> callback{nullptr};
        std::atomic<DWORD_PTR> user{0};
        std::atomic<std::uint64_t> order{0};
    };

    void Wake() {
        m_wakeSeq.fetch_add(1, std::memory_order_release);
        Futex(&m_wakeSeq, FUTEX_WAKE_PRIVATE, 1, nullptr, 0);
    }

    static void RaisePriority() {
        // Silently stays a normal thread where real-time scheduling is not allowed.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 4;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }

    void Run() {
        t_onTimerThread = true;
        RaisePriority();
        while (!m_stop.load(std::memory_order_acquire)) {
            const std::uint32_t seq = m_wakeSeq.load(std::memory_order_acquire);
            const std::int64_t now = SteadyClock::Instance().NowNs();
            int due = -1;
            std::uint32_t dueWord = 0;
            std::int64_t dueDeadline = 0, next = INT64_MAX;
            std::uint64_t dueOrder = 0;
            for (std::uint32_t i = 0; i < kSlots; ++i) {
                const std::uint32_t w = m_slots[i].word.load(std::memory_order_acquire);
                if (StateOf(w) != kArmed)
                    continue;
                const std::int64_t d = m_slots[i].deadlineNs.load(std::memory_order_relaxed);
                const std::uint64_t o = m_slots[i].order.load(std::memory_order_relaxed);
                if (d <= now) {
                    if (due < 0 || d < dueDeadline || (d == dueDeadline && o < dueOrder)) {
                        due = int(i);
                        dueWord = w;
                        dueDeadline = d;
                        dueOrder = o;
                    }
                } else if (d < next) {
                    next = d;
                }
            }
            if (due >= 0) {
                Fire(m_slots[due], dueWord);
                continue;
            }
            if (next == INT64_MAX) {
                Futex(&m_wakeSeq, FUTEX_WAIT_BITSET_PRIVATE, seq, nullptr, FUTEX_BITSET_MATCH_ANY);
            } else {
                timespec ts{};
                ts.tv_sec = time_t(next / 1000000000);
                ts.tv_nsec = long(next % 1000000000);
                Futex(&m_wakeSeq, FUTEX_WAIT_BITSET_PRIVATE, seq, &ts, FUTEX_BITSET_MATCH_ANY);
            }
        }
    }

    // Fires the expiry the scan found due, known by the slot word the scan read: if it has been
    // killed since, and perhaps another one armed in its slot with a later deadline, the word
    // has changed and nothing fires (the next scan judges the newcomer by its own deadline).
    void Fire(Slot& s, std::uint32_t w) {
        const std::uint32_t gen = GenOf(w);
        if (!s.word.compare_exchange_strong(w, MakeWord(gen, kFiring), std::memory_order_acq_rel))
            return;
        const UINT id = MakeId(gen, std::uint32_t(&s - m_slots));
        t_scheduledNs = s.deadlineNs.load(std::memory_order_relaxed);
        LPTIMECALLBACK cb = s.callback.load(std::memory_order_relaxed);
        const DWORD_PTR user = s.user.load(std::memory_order_relaxed);
        cb(id, 0, user, 0, 0);
        const std::uint32_t old = s.word.exchange(MakeWord(gen, kFree), std::memory_order_acq_rel);
        if (old & kWaiterBit)
            Futex(&s.word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, 0);
    }

    Slot m_slots[kSlots];
    std::atomic<std::uint32_t> m_wakeSeq{0};
    std::atomic<std::uint64_t> m_order{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

CRealTimerService& RealService() {
    static CRealTimerService service;
    return service;
}

std::atomic<ITimerService*> g_service{nullptr};

// Periods begun and not ended, per period value (UI thread in practice; a lock is fine here).
std::mutex g_periodLock;
struct PeriodCount {
    UINT period;
    int count;
};
PeriodCount g_periods[16];

} // namespace

ITimerService* SetTimerService(ITimerService* service) {
    return g_service.exchange(service, std::memory_order_acq_rel);
}

ITimerService& GetTimerService() {
    ITimerService* s = g_service.load(std::memory_order_acquire);
    return s ? *s : RealService();
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = kTimerPeriodMin;
    caps->wPeriodMax = kTimerPeriodMax;
    return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT periodMs) {
    if (periodMs < kTimerPeriodMin || periodMs > kTimerPeriodMax)
        return TIMERR_NOCANDO;
    std::lock_guard lock(g_periodLock);
    PeriodCount* freeEntry = nullptr;
    for (PeriodCount& p : g_periods) {
        if (p.count > 0 && p.period == periodMs) {
            ++p.count;
            return TIMERR_NOERROR;
        }
        if (p.count == 0 && !freeEntry)
            freeEntry = &p;
    }
    if (!freeEntry)
        return TIMERR_NOCANDO;
    *freeEntry = {periodMs, 1};
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT periodMs) {
    std::lock_guard lock(g_periodLock);
    for (PeriodCount& p : g_periods) {
        if (p.count > 0 && p.period == periodMs) {
            --p.count;
            return TIMERR_NOERROR;
        }
    }
    return TIMERR_NOCANDO;
}

int TimerPeriodsOutstanding() {
    std::lock_guard lock(g_periodLock);
    int n = 0;
    for (const PeriodCount& p : g_periods)
        n += p.count;
    return n;
}

UINT timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback, DWORD_PTR user,
                  UINT flags) {
    if (flags != TIME_ONESHOT || delayMs < kTimerPeriodMin || delayMs > kTimerPeriodMax)
        return 0;
    return GetTimerService().SetEvent(std::int64_t(delayMs) * 1000000, callback, user);
}

UINT timeSetEventNs(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) {
    return GetTimerService().SetEvent(delayNs, callback, user);
}

UINT timeKillEvent(UINT timerId) {
    return GetTimerService().KillEvent(timerId);
}

std::int64_t ITimerService::ScheduledNs() const noexcept {
    return Clock().NowNs();
}

std::int64_t timeGetScheduledNs() noexcept {
    return GetTimerService().ScheduledNs();
}

DWORD GetTickCount() {
    return DWORD(GetTimerService().Clock().NowNs() / 1000000);
}
