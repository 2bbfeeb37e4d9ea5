/*
 * Exercises the timer service in two modes: a simulated service, installed for one test's scope
 * through CScopedTimerService and advanced only by Advance, RunUntil and RunUntilIdle, so expiry
 * times can be checked to the nanosecond; and the real service on SteadyClock, where a timer
 * thread fires callbacks and the tests poll for results with generous bounds. Callbacks receive
 * their state through the DWORD_PTR user argument, or through a global when they are armed with
 * user 0. Chains re-arm from inside their own callback, which shows that each new deadline is
 * measured from the expiry's deadline. Other tests cover killing expiries, table capacity,
 * argument checks and the pairing of timeBeginPeriod with timeEndPeriod.
 */
#include "platform/sim_timer.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Nanoseconds in one millisecond; every time in this file is in nanoseconds.
constexpr std::int64_t kMs = 1000000;

// ---- simulated time ----

struct ChainState {
    CSimTimerService* sim;
    std::int64_t delayNs;
    // Expiries still to come, counting the one now firing; the callback decrements it first and
    // re-arms only while it stays above zero.
    int remaining;
    std::vector<std::int64_t> firedAt;
    std::vector<DWORD> ticks;
};

// Records the virtual time and GetTickCount, then arms the next link from inside the expiry, so
// its deadline counts from this expiry's deadline.
void ChainCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* s = reinterpret_cast<ChainState*>(user);
    s->firedAt.push_back(s->sim->NowNs());
    s->ticks.push_back(GetTickCount());
    if (--s->remaining > 0)
        timeSetEventNs(s->delayNs, ChainCallback, user);
}

// The simulated clock starts at 5 ms. Expiry k lands at exactly 5 ms + (k + 1) * 1,333,333 ns, so
// the first is at 6,333,333 ns and the last at 1,338,333,000 ns, where the tick count reads 1338.
TEST(SimTimer, ChainArmedFromExpiriesDoesNotDrift) {
    CSimTimerService sim(5 * kMs);
    CScopedTimerService scope(sim);
    // A delay that is not a whole number of milliseconds: any rounding would accumulate.
    ChainState s{&sim, 1333333, 1000, {}, {}};
    ASSERT_NE(timeSetEventNs(s.delayNs, ChainCallback, DWORD_PTR(&s)), 0u);
    EXPECT_TRUE(sim.RunUntilIdle());
    ASSERT_EQ(s.firedAt.size(), 1000u);
    for (std::size_t k = 0; k < s.firedAt.size(); ++k)
        ASSERT_EQ(s.firedAt[k], 5 * kMs + std::int64_t(k + 1) * s.delayNs) << k;
    // GetTickCount follows virtual time while the simulated service is installed.
    EXPECT_EQ(s.ticks.back(), DWORD(s.firedAt.back() / kMs));
    EXPECT_EQ(sim.Fired(), 1000u);
}

// Reached through g_msChain, because this chain arms with user 0.
struct MsChain {
    CSimTimerService* sim;
    int left;
    std::int64_t last;
};
MsChain* g_msChain = nullptr;
void MsChainCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_msChain->last = g_msChain->sim->NowNs();
    if (--g_msChain->left > 0)
        timeSetEvent(3, 1, MsChainCallback, 0, TIME_ONESHOT);
}

// A 3 ms chain of 500 expiries. Advancing 1000 ms fires those at 3, 6, ... 999 ms, which is 333 of
// them, leaving 167. RunUntilIdle then fires the rest, and the last lands at 1500 ms.
TEST(SimTimer, MillisecondChainLandsOnExactMilliseconds) {
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    MsChain s{&sim, 500, 0};
    g_msChain = &s;
    ASSERT_NE(timeSetEvent(3, 1, MsChainCallback, 0, TIME_ONESHOT), 0u);
    // Advancing in big steps fires each expiry at its own time, not at the step's end.
    sim.Advance(1000 * kMs);
    EXPECT_EQ(s.left, 167);
    EXPECT_EQ(s.last, 999 * kMs);
    EXPECT_EQ(sim.NowNs(), 1000 * kMs);
    EXPECT_TRUE(sim.RunUntilIdle());
    EXPECT_EQ(s.last, 500 * 3 * kMs);
    g_msChain = nullptr;
}

struct OrderLog {
    std::vector<int> order;
};
OrderLog* g_log = nullptr;
void LogCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_log->order.push_back(int(user));
}

TEST(SimTimer, FiresInDeadlineOrderThenArmingOrder) {
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    OrderLog log;
    g_log = &log;
    // (delay ms, tag)
    const int table[][2] = {{5, 1}, {2, 2}, {5, 3}, {1, 4}, {2, 5}, {9, 6}};
    for (auto& row : table)
        ASSERT_NE(timeSetEvent(UINT(row[0]), 1, LogCallback, DWORD_PTR(row[1]), TIME_ONESHOT), 0u);
    // The earliest deadline is tag 4's 1 ms.
    EXPECT_EQ(sim.NextDeadlineNs(), 1 * kMs);
    // An expiry due exactly at the limit fires, so 5 fire, and only tag 6 at 9 ms stays pending.
    EXPECT_EQ(sim.RunUntil(5 * kMs), 5);
    EXPECT_EQ(sim.NowNs(), 5 * kMs);
    EXPECT_EQ(log.order, (std::vector<int>{4, 2, 5, 1, 3}));
    EXPECT_EQ(sim.Pending(), 1);
    sim.RunUntilIdle();
    EXPECT_EQ(log.order.back(), 6);
    g_log = nullptr;
}

TEST(SimTimer, KillCancelsOnlyPendingExpiries) {
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    OrderLog log;
    g_log = &log;
    UINT a = timeSetEvent(10, 1, LogCallback, 1, TIME_ONESHOT);
    UINT b = timeSetEvent(20, 1, LogCallback, 2, TIME_ONESHOT);
    ASSERT_NE(a, b);
    // The first kill of a pending id succeeds; a second kill, id 0, an id never issued, and an id
    // that has already fired all answer TIMERR_NOCANDO.
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOCANDO); // already cancelled
    EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeKillEvent(12345), TIMERR_NOCANDO);
    sim.RunUntilIdle();
    EXPECT_EQ(log.order, std::vector<int>{1});
    EXPECT_EQ(timeKillEvent(a), TIMERR_NOCANDO); // fired and done
    g_log = nullptr;
}

// 999 is a sentinel that remains only if the callback never ran.
UINT g_selfKill = 999;
void SelfKillCallback(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    g_selfKill = timeKillEvent(id);
}

// Inside its own callback an expiry still counts as killable, so the kill answers TIMERR_NOERROR.
TEST(SimTimer, KillFromInsideItsOwnCallbackAnswersLikeTheTimerThread) {
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    ASSERT_NE(timeSetEvent(1, 1, SelfKillCallback, 0, TIME_ONESHOT), 0u);
    sim.RunUntilIdle();
    EXPECT_EQ(g_selfKill, TIMERR_NOERROR);
}

TEST(SimTimer, RunUntilIdleStopsAnEndlessChainAtItsLimit) {
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    // 1 << 30 links make the chain effectively endless.
    ChainState s{&sim, 10 * kMs, 1 << 30, {}, {}};
    timeSetEventNs(s.delayNs, ChainCallback, DWORD_PTR(&s));
    // The limit stops at 1000 ms after expiries at 10 through 1000 ms, which is 100 of them. It
    // answers false because the next link is still pending.
    EXPECT_FALSE(sim.RunUntilIdle(1000 * kMs));
    EXPECT_EQ(s.firedAt.size(), 100u);
    EXPECT_EQ(sim.Pending(), 1);
}

TEST(TimerServices, RejectsWhatItCannotSchedule) {
    // Virtual time starts at 0; the comment below gives the table four entries.
    CSimTimerService sim(0, 4);
    CScopedTimerService scope(sim);
    struct Case {
        UINT delay;
        LPTIMECALLBACK cb;
        UINT flags;
        bool ok;
    } cases[] = {
        {0, LogCallback, TIME_ONESHOT, false},    {1, LogCallback, TIME_ONESHOT, true},
        {65535, LogCallback, TIME_ONESHOT, true}, {65536, LogCallback, TIME_ONESHOT, false},
        {5, nullptr, TIME_ONESHOT, false},        {5, LogCallback, 1 /*periodic*/, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeSetEvent(c.delay, 1, c.cb, 0, c.flags) != 0, c.ok) << c.delay;
    // Two armed above; the table holds four.
    EXPECT_NE(timeSetEvent(5, 1, LogCallback, 0, TIME_ONESHOT), 0u);
    EXPECT_NE(timeSetEvent(5, 1, LogCallback, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, LogCallback, 0, TIME_ONESHOT), 0u);
}

TEST(TimerServices, CapsAndPeriodPairing) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 65535u);
    // A null pointer, or a size smaller than TIMECAPS, is refused.
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetDevCaps(&caps, 1), TIMERR_NOCANDO);

    // Counted relative to the entry value, since the count is process-wide.
    const int before = TimerPeriodsOutstanding();
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    // Each end must match an earlier begin of the same period. Period 0 cannot begin, and 2 cannot
    // end, because only 1 (twice) and 3 were begun.
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO); // never begun
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(3), TIMERR_NOERROR);
    EXPECT_EQ(TimerPeriodsOutstanding(), before + 3);
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOERROR);
    // The second begin of 1 needs its own end; a third end of 1 then fails.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(TimerPeriodsOutstanding(), before);
}

// ---- the real timer thread (bounds are generous: these check behaviour, not accuracy) ----

bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Atomic because the timer thread increments it while the test thread reads it.
std::atomic<int> g_realFired{0};
void CountCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++g_realFired;
}

TEST(RealTimer, OneShotsFireAndAChainRunsToItsEnd) {
    // Checks that no simulated service is installed, so these tests run on the real clock and
    // thread.
    ASSERT_EQ(&GetTimerService().Clock(), &SteadyClock::Instance());
    g_realFired = 0;
    ASSERT_NE(timeSetEvent(1, 1, CountCallback, 0, TIME_ONESHOT), 0u);
    EXPECT_TRUE(WaitFor([] { return g_realFired.load() == 1; }));

    struct Chain {
        std::atomic<int> left{20};
        std::atomic<std::int64_t> lastNs{0};
        static void Cb(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* c = reinterpret_cast<Chain*>(user);
            c->lastNs = SteadyClock::Instance().NowNs();
            if (--c->left > 0)
                timeSetEvent(1, 1, Cb, user, TIME_ONESHOT);
        }
    } chain;
    const std::int64_t start = SteadyClock::Instance().NowNs();
    ASSERT_NE(timeSetEvent(1, 1, Chain::Cb, DWORD_PTR(&chain), TIME_ONESHOT), 0u);
    ASSERT_TRUE(WaitFor([&] { return chain.left.load() == 0; }));
    // Never early: the last of 20 one-millisecond steps cannot come before 20 ms.
    EXPECT_GE(chain.lastNs.load() - start, 20 * kMs);
}

// Inside an expiry, timeGetScheduledNs is the expiry's deadline (the chain's exact spacing),
// not the moment the thread woke; elsewhere it is now.
TEST(RealTimer, ScheduledTimeOfAnExpiryIsItsDeadline) {
    struct Chain {
        std::atomic<int> left{10};
        std::int64_t scheduled[10] = {};
        std::int64_t woke[10] = {};
        static void Cb(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* c = reinterpret_cast<Chain*>(user);
            // The index is taken before left is decremented, so the 10 calls fill slots 0 through
            // 9 in order.
            const int i = 10 - c->left.load();
            c->scheduled[i] = timeGetScheduledNs();
            c->woke[i] = SteadyClock::Instance().NowNs();
            if (c->left.load() > 1)
                timeSetEventNs(1'234'567, Cb, user);
            --c->left;
        }
    } chain;
    const std::int64_t before = SteadyClock::Instance().NowNs();
    // Outside an expiry the scheduled time is the current time, so it cannot precede the earlier
    // reading.
    EXPECT_GE(timeGetScheduledNs(), before);
    ASSERT_NE(timeSetEventNs(kMs, Chain::Cb, DWORD_PTR(&chain)), 0u);
    ASSERT_TRUE(WaitFor([&] { return chain.left.load() == 0; }));
    for (int i = 0; i < 10; ++i) {
        EXPECT_LE(chain.scheduled[i], chain.woke[i]) << i;
        if (i > 0) {
            // The spacing is exact because each deadline counts from the previous deadline, not
            // from the moment the thread woke.
            EXPECT_EQ(chain.scheduled[i] - chain.scheduled[i - 1], 1'234'567) << i;
        }
    }
}

TEST(RealTimer, ManyThreadsArmAtOnce) {
    g_realFired = 0;
    std::vector<std::thread> threads;
    std::atomic<int> armed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Arming answers 0 while every slot is taken; yielding lets the timer thread fire
                // some expiries and free slots, so all 4 × 200 = 800 expiries are eventually
                // armed.
                while (timeSetEvent(1 + i % 3, 1, CountCallback, 0, TIME_ONESHOT) == 0)
                    std::this_thread::yield(); // table full for a moment
                ++armed;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(WaitFor([] { return g_realFired.load() == 800; }));
    EXPECT_EQ(armed.load(), 800);
}

TEST(RealTimer, KillCancelsPendingAndWaitsForARunningCallback) {
    g_realFired = 0;
    // 60 s is far enough away that it is killed before it can fire; g_realFired stays 0 as a
    // result.
    UINT id = timeSetEvent(60000, 1, CountCallback, 0, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);

    struct Slow {
        std::atomic<bool> entered{false}, done{false};
        static void Cb(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* s = reinterpret_cast<Slow*>(user);
            s->entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s->done = true;
        }
    } slow;
    // The callback sleeps 100 ms once entered, so the kill below arrives while it is running.
    id = timeSetEvent(1, 1, Slow::Cb, DWORD_PTR(&slow), TIME_ONESHOT);
    ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));
    // The kill blocks until the running callback returns, so done is already true when it comes
    // back.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_TRUE(slow.done.load()); // returned only after the callback did
    EXPECT_EQ(g_realFired.load(), 0);
}

TEST(RealTimer, AnExpiryArmedInAKilledOnesSlotWaitsForItsOwnDeadline) {
    // A due expiry is killed and a much later one takes its slot, at varying moments while the
    // timer thread may be between finding the first due and firing it: the later one must
    // never fire in its place.
    struct Late {
        std::atomic<std::int64_t> notBeforeNs{0};
        std::atomic<int> early{0};
        static void Cb(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            auto* l = reinterpret_cast<Late*>(user);
            if (SteadyClock::Instance().NowNs() < l->notBeforeNs.load())
                ++l->early;
        }
    } late;
    std::atomic<int> spin{0};
    // Up to 200000 tries, stopping at the first early fire.
    for (int i = 0; i < 200000 && late.early.load() == 0; ++i) {
        // Delay 0: due at once, so the timer thread may already have picked it up when the kill
        // comes.
        const UINT due = timeSetEventNs(0, CountCallback, 0);
        ASSERT_NE(due, 0u);
        // i % 300 relaxed increments move the kill to a different point of the timer thread's work
        // on each try.
        for (int n = i % 300; n > 0; --n)
            spin.fetch_add(1, std::memory_order_relaxed); // a moment of varying length
        timeKillEvent(due);
        // The bound is set before arming, so any fire before it counts as early.
        late.notBeforeNs = SteadyClock::Instance().NowNs() + 1000 * kMs;
        const UINT id = timeSetEventNs(1000 * kMs, Late::Cb, DWORD_PTR(&late));
        ASSERT_NE(id, 0u);
        // Killing also waits out a callback that is running, so late stays valid for the next try.
        timeKillEvent(id); // waits if it is running
    }
    EXPECT_EQ(late.early.load(), 0);
}

TEST(RealTimer, KillFromInsideItsOwnCallbackDoesNotWait) {
    struct Self {
        std::atomic<UINT> result{999};
        static void Cb(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
            // A kill from inside its own callback returns without waiting for that callback to
            // finish.
            reinterpret_cast<Self*>(user)->result = timeKillEvent(id);
        }
    } self;
    ASSERT_NE(timeSetEvent(1, 1, Self::Cb, DWORD_PTR(&self), TIME_ONESHOT), 0u);
    EXPECT_TRUE(WaitFor([&] { return self.result.load() != 999; }));
    EXPECT_EQ(self.result.load(), TIMERR_NOERROR);
}

} // namespace
