/*
 * Tests the posted-message queue. Targets get handles from GetSafeHwnd, PostMessage queues a
 * message for a handle from any thread, and DispatchPostedMessages or WaitAndDispatchMessages hand
 * queued messages to each target's OnMessage and return how many they delivered. The tests cover
 * per-producer order under contention, a bounded mailbox, handles of destroyed targets, and
 * messages posted from inside a handler. The queue is shared by all tests, so each one starts by
 * draining it.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Keeps every delivered message in arrival order, so tests can check both the values and their
// order.
struct Recorder : CMessageTarget {
    struct Msg {
        UINT message;
        WPARAM w;
        LPARAM l;
    };
    std::vector<Msg> got;
    void OnMessage(UINT message, WPARAM w, LPARAM l) override { got.push_back({message, w, l}); }
};

// Dispatches until a round delivers nothing, which clears whatever earlier tests left queued.
void DrainAll() {
    while (DispatchPostedMessages() > 0) {
    }
}

TEST(PostedMessages, ManyProducersKeepTheirOwnOrder) {
    DrainAll();
    Recorder r;
    // That is 120000 messages in all. Producers retry whenever PostMessage refuses, so the mailbox
    // fills up and the consumer has to keep up.
    constexpr int kThreads = 6, kEach = 20000;
    std::vector<std::thread> producers;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                while (!PostMessage(r.GetSafeHwnd(), WM_USER, WPARAM(t), LPARAM(i))) {
                    ++refused; // full: the consumer is behind
                    std::this_thread::yield();
                }
        });
    std::vector<int> next(kThreads, 0);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each message is checked as it arrives: its l must be the next number from producer w.
    // Producers may interleave, but none may reorder or skip its own messages.
    while (seen < std::size_t(kThreads) * kEach) {
        WaitAndDispatchMessages(2000);
        for (; seen < r.got.size(); ++seen) {
            const auto& m = r.got[seen];
            ASSERT_LT(m.w, WPARAM(kThreads));
            ASSERT_EQ(m.l, next[m.w]) << "producer " << m.w;
            ++next[m.w];
        }
        if (std::chrono::steady_clock::now() > deadline)
            break; // something was lost; the count below fails
    }
    for (auto& p : producers)
        p.join();
    EXPECT_EQ(r.got.size(), std::size_t(kThreads) * kEach);
}

TEST(PostedMessages, FullMailboxAnswersFalseAndLosesNothingAccepted) {
    DrainAll();
    Recorder r;
    std::size_t accepted = 0;
    while (PostMessage(r.GetSafeHwnd(), WM_USER + 1, 0, LPARAM(accepted)))
        ++accepted;
    // Posting is accepted exactly kMailboxCapacity times before the first refusal, and a single
    // dispatch round then delivers all of them in posting order.
    EXPECT_EQ(accepted, kMailboxCapacity);
    EXPECT_EQ(PostMessage(r.GetSafeHwnd(), WM_USER + 1, 0, 0), FALSE);
    EXPECT_EQ(DispatchPostedMessages(), int(kMailboxCapacity));
    for (std::size_t i = 0; i < r.got.size(); ++i)
        ASSERT_EQ(r.got[i].l, LPARAM(i));
    // Room again after draining.
    EXPECT_EQ(PostMessage(r.GetSafeHwnd(), WM_USER + 1, 0, 0), TRUE);
    DrainAll();
}

TEST(PostedMessages, LateMessagesToADestroyedTargetAreDropped) {
    DrainAll();
    Recorder survivor;
    auto gone = std::make_unique<Recorder>();
    const HWND goneHwnd = gone->GetSafeHwnd();
    ASSERT_TRUE(PostMessage(goneHwnd, WM_USER + 4, 1, 2));
    ASSERT_TRUE(PostMessage(survivor.GetSafeHwnd(), WM_USER + 2, 3, 4));
    gone.reset();
    // A new target never takes the old handle.
    Recorder newcomer;
    // Handles are not reused, so the late message for goneHwnd cannot reach newcomer. Of the two
    // queued messages, only survivor's is delivered.
    EXPECT_NE(newcomer.GetSafeHwnd(), goneHwnd);
    EXPECT_EQ(DispatchPostedMessages(), 1);
    ASSERT_EQ(survivor.got.size(), 1u);
    EXPECT_EQ(survivor.got[0].message, WM_USER + 2u);
    EXPECT_TRUE(newcomer.got.empty());
    // Posting to the dead handle is accepted (a real-time poster cannot know) and dropped.
    EXPECT_TRUE(PostMessage(goneHwnd, WM_USER, 0, 0));
    EXPECT_EQ(DispatchPostedMessages(), 0);
}

TEST(PostedMessages, RefusesHandlesNeverIssued) {
    Recorder r;
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    // Handle 0, and a handle far past r's, are refused at posting time, unlike the handle of a
    // destroyed target.
    EXPECT_FALSE(PostMessage(r.GetSafeHwnd() + 1000, WM_USER, 0, 0));
}

struct SelfPoster : CMessageTarget {
    int handled = 0;
    int reposts = 2;
    void OnMessage(UINT, WPARAM, LPARAM) override {
        ++handled;
        // Since reposts starts at 2, the handler posts only after its first two calls, so three
        // messages are handled in all.
        if (reposts-- > 0)
            PostMessage(GetSafeHwnd(), WM_USER + 50, 0, 0);
    }
};

TEST(PostedMessages, HandlerPostingToItselfIsServedNextRoundAndWakesTheFd) {
    DrainAll();
    SelfPoster p;
    ASSERT_TRUE(PostMessage(p.GetSafeHwnd(), WM_USER + 50, 0, 0));
    EXPECT_EQ(DispatchPostedMessages(), 1);
    // The repost made during dispatch is not served in the same round. It leaves the wake fd
    // readable, so this wait finds it and serves it.
    EXPECT_EQ(WaitAndDispatchMessages(1000), 1); // the fd was left readable
    EXPECT_EQ(p.handled, 2);
    // On the third call handled becomes 3 and reposts is used up, so nothing is left for the last
    // round.
    EXPECT_EQ(WaitAndDispatchMessages(0), 1);
    EXPECT_EQ(WaitAndDispatchMessages(0), 0);
    EXPECT_EQ(p.handled, 3);
}

TEST(PostedMessages, WaitTimesOutWhenNothingIsPosted) {
    DrainAll();
    // With nothing queued, a short wait delivers nothing and returns 0.
    EXPECT_EQ(WaitAndDispatchMessages(10), 0);
    EXPECT_GE(GetMessageWakeFd(), 0);
}

} // namespace
