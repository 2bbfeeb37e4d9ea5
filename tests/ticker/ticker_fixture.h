// The callback library on its own: a hand-filled queue and block, the simulated timer, the
// test output, and a message target that records what the callback posts.
#pragma once

#include "platform/messages.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_out.h"
#include "rtshared/locked_memory.h"
#include "ticker/tickerc.h"

#include <gtest/gtest.h>

#include <vector>

constexpr std::int64_t kMs = 1000000;

struct PostedLog : CMessageTarget {
    std::vector<UINT> messages;
    void OnMessage(UINT message, WPARAM, LPARAM) override { messages.push_back(message); }
    int Count(UINT message) const {
        int n = 0;
        for (UINT m : messages)
            n += m == message;
        return n;
    }
};

class TickerTest : public ::testing::Test {
protected:
    TickerTest() : scope(sim), out(sim.Clock()) {
        queue = AllocRing(QUEUE_CAPACITY, sizeof(QUEUEREC));
        block = AllocLockedBlock<PLAYBACKBLOCK>();
        block->hwnd = log.GetSafeHwnd();
        block->lpQueue = queue;
        block->hmo = &out;
        block->wResolution = 1;
        block->wNumerator = 4;
        block->wDenominator = 4;
        block->wTempo = 120;
        block->wRemainderTempo = 120;
        for (auto& f : block->fPlay)
            f = 1;
    }
    ~TickerTest() override {
        block->fStop = 1;
        if (UINT id = block->uTimerId.load())
            timeKillEvent(id);
        FreeLockedBlock(block);
        FreeRing(queue);
        DispatchPostedMessages();
    }
    void Queue(DWORD delta, DWORD message, WORD track = 1) {
        ASSERT_TRUE(QueueWrite(queue, QUEUEREC{delta, message, track, 0}));
    }
    // Arms the first expiry 1 ms from now, as the playback window does.
    void Start() {
        block->fDueKnown = 0;
        timeSetEventNs(kMs, TICKERCALLBACK, DWORD_PTR(block));
    }
    // Fires the next expiry; false when none is armed.
    bool Step() {
        const std::int64_t next = sim.NextDeadlineNs();
        if (next < 0)
            return false;
        sim.RunUntil(next);
        return true;
    }
    void RunAll() {
        while (Step()) {
        }
        DispatchPostedMessages();
    }

    CSimTimerService sim;
    CScopedTimerService scope;
    CTestMidiOut out;
    PostedLog log;
    EVENTRING* queue = nullptr;
    PLAYBACKBLOCK* block = nullptr;
};
