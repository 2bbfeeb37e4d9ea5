// An expiry allocates nothing: global operator new is replaced in this binary by one that
// counts while armed, and a whole playback's expiries run armed.
#include "ticker_fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_armed{false};
std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (g_armed.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The pair is consistent (malloc / free); the compiler cannot see that across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

TEST_F(TickerTest, ExpiriesAllocateNothing) {
    // Sent, skipped, muted, busy-device, beat and refill paths, then the end.
    block->fPlay[2] = 0;
    block->bInstrument[3] = 4;
    for (int i = 0; i < 200; ++i) {
        const WORD track = WORD(i % 5 == 4 ? QUEUE_METRONOME_TRACK : 1 + i % 3);
        Queue(DWORD(i % 3), i % 7 == 0 ? 0x0005C0 : 0x643C90, track);
    }
    Queue(0, END_MARKER_MESSAGE);
    out.FailNext(25);
    g_allocations = 0;
    Start();
    std::int64_t next;
    g_armed = true;
    while ((next = sim.NextDeadlineNs()) >= 0)
        sim.RunUntil(next);
    g_armed = false;
    EXPECT_EQ(g_allocations.load(), 0);
    DispatchPostedMessages();
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 1);
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 4);
    EXPECT_GT(out.Count(), 100u);
}

} // namespace
