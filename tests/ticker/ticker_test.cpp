// TICKERCALLBACK expiry by expiry, in simulated time.
#include "ticker_fixture.h"

namespace {

constexpr DWORD kNoteOn = 0x643C90;  // note 60, velocity 100, channel 1
constexpr DWORD kNoteOff = 0x003C90; // the same with velocity 0
constexpr DWORD kEnd = END_MARKER_MESSAGE;

TEST_F(TickerTest, AnEmptyQueueEndsAtTheFirstExpiry) {
    Start();
    RunAll();
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_PLAYBACK_END}));
    EXPECT_EQ(sim.Pending(), 0);
    EXPECT_EQ(sim.Fired(), 1u);
}

TEST_F(TickerTest, MessagesDueTogetherGoOutInOneExpiryAndTheNextComesAfterTheDistance) {
    Queue(0, 0x643C90);
    Queue(0, 0x644090);
    Queue(240, 0x644390);
    Queue(0, kEnd);
    Start();
    ASSERT_TRUE(Step());
    EXPECT_EQ(out.Count(), 3u);
    EXPECT_EQ(sim.NextDeadlineNs(), kMs + 500 * kMs);
    RunAll();
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_PLAYBACK_END}));
    EXPECT_EQ(out.Count(), 3u) << "the marker is never sent";
}

TEST_F(TickerTest, WhatIsSentDependsOnPlayFlagAndInstrument) {
    struct {
        const char* what;
        WORD play;
        BYTE instrument;
        DWORD message;
        bool sent;
    } cases[] = {
        {"muted note on", 0, 0, kNoteOn, false},
        {"muted note on with velocity 0", 0, 0, kNoteOff, true},
        {"muted note off", 0, 0, 0x403C80, true},
        {"muted controller", 0, 0, 0x4007B0, true},
        {"playing note on", 1, 0, kNoteOn, true},
        {"program change, track with instrument", 1, 5, 0x0007C0, false},
        {"program change, track without instrument", 1, 0, 0x0007C0, true},
        {"muted program change without instrument", 0, 0, 0x0007C0, true},
    };
    for (auto c : cases) {
        out.Clear();
        block->fPlay[7] = c.play;
        block->bInstrument[7] = c.instrument;
        Queue(0, c.message, 7);
        Start();
        RunAll();
        EXPECT_EQ(out.Count(), c.sent ? 1u : 0u) << c.what;
    }
}

TEST_F(TickerTest, WithoutADeviceBeatsRefillsAndTheEndAreStillPosted) {
    block->hmo = nullptr;
    for (int i = 0; i < 60; ++i)
        Queue(1, i % 4 ? kNoteOn : 0xF1, i % 4 ? 1 : QUEUE_METRONOME_TRACK);
    Start();
    RunAll();
    EXPECT_EQ(log.Count(WM_PLAYBACK_BEAT), 15);
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 1);
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 1);
}

TEST_F(TickerTest, ABusyDeviceIsAskedExactlyTenTimesPerMessage) {
    // Nine refusals: the tenth call gets the message through.
    Queue(0, 0x643C90);
    Queue(0, 0x643E90);
    out.FailNext(9);
    Start();
    RunAll();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x643C90, 0x643E90}));

    // Ten refusals: that message is given up, and playback goes on with the next.
    out.Clear();
    Queue(0, 0x643C90);
    Queue(0, 0x643E90);
    out.FailNext(10);
    Start();
    RunAll();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x643E90}));
}

TEST_F(TickerTest, RefillIsAskedAfterEveryFiftyHandledRecords) {
    for (int i = 0; i < 120; ++i)
        Queue(1, i % 10 ? kNoteOn : 0xF1, i % 10 ? 1 : QUEUE_METRONOME_TRACK);
    Start();
    for (int i = 0; i < 49; ++i)
        Step();
    DispatchPostedMessages();
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 0);
    Step();
    DispatchPostedMessages();
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 1) << "the 50th record, beats included";
    RunAll();
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 2);
}

TEST_F(TickerTest, OnlyTheWholeMarkerEndsTheSong) {
    Queue(10, 0x0000FC, 3); // a recorded MIDI Stop
    Queue(10, 0x00D1FC, 3); // 0xFC with other data
    Queue(10, kNoteOn);
    Queue(0, kEnd, 9);
    Queue(10, kNoteOn); // never reached
    Start();
    RunAll();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0xFC, 0xD1FC, kNoteOn}));
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 1);
}

TEST_F(TickerTest, DistancesKeepTheTempoExactlyWithoutRounding) {
    // One-tick and triplet distances at tempos where a tick is not a whole number of
    // nanoseconds, let alone milliseconds: each message must come at the exact ideal time
    // (rounded down to the nanosecond), however many came before.
    struct {
        WORD tempo, denominator;
    } cases[] = {{300, 4}, {7, 8}, {133, 4}, {1, 64}};
    for (auto c : cases) {
        out.Clear();
        block->wTempo = c.tempo;
        block->wDenominator = c.denominator;
        const DWORD deltas[] = {1, 80, 1, 53, 160, 1, 7};
        std::vector<DWORD> ticks;
        DWORD tick = 0;
        for (int i = 0; i < 590; ++i) {
            const DWORD d = deltas[i % 7];
            Queue(d, kNoteOn);
            ticks.push_back(tick);
            tick += d;
        }
        Queue(0, kEnd);
        const std::int64_t t0 = sim.NowNs() + kMs;
        Start();
        RunAll();
        auto r = out.Records();
        ASSERT_EQ(r.size(), ticks.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            const auto ideal =
                std::int64_t((unsigned __int128)ticks[i] * c.denominator * 62'500'000 / c.tempo);
            ASSERT_EQ(r[i].timeNs - t0, ideal) << "tempo " << c.tempo << " record " << i;
        }
        if (c.tempo == 300) {
            EXPECT_EQ(r[1].timeNs - r[0].timeNs, 833'333) << "one tick at 300 is 0.83 ms";
        }
    }
}

TEST_F(TickerTest, ATempoChangeTakesEffectWithTheNextDistance) {
    Queue(240, kNoteOn);
    Queue(240, kNoteOn);
    Queue(0, kNoteOn);
    Start();
    Step();
    block->wTempo.store(240);
    RunAll();
    auto r = out.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].timeNs - r[0].timeNs, 500 * kMs) << "already armed at 120";
    EXPECT_EQ(r[2].timeNs - r[1].timeNs, 250 * kMs);
}

TEST_F(TickerTest, AStoppedChainNeitherSendsNorPostsNorReArms) {
    Queue(10, kNoteOn);
    Queue(10, kNoteOn);
    Start();
    block->fStop = 1;
    RunAll();
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(sim.Pending(), 0);
}

TEST_F(TickerTest, AnEmptyQueueBeforeTheEndWaitsForTheRefillInsteadOfEnding) {
    block->fMore = 1; // the program has more of the song to queue
    Queue(10, kNoteOn);
    Queue(10, 0x644090);
    Start();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Step()) << "the chain stays armed while the queue is dry";
    DispatchPostedMessages();
    EXPECT_EQ(out.Count(), 2u);
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 0);
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 1) << "one refill request per dry spell";
    EXPECT_EQ(block->dwUnderruns.load(), 1u);

    // The late refill: the rest of the song, then everything is queued.
    Queue(10, 0x644390);
    Queue(0, kEnd);
    block->fMore = 0;
    const std::int64_t refilled = sim.NowNs();
    RunAll();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{kNoteOn, 0x644090, 0x644390}));
    EXPECT_LE(out.Records()[2].timeNs - refilled, kMs) << "sent at the next look";
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 1);
    EXPECT_EQ(block->dwUnderruns.load(), 1u);
    EXPECT_EQ(sim.Pending(), 0);
}

TEST_F(TickerTest, EachDrySpellIsCountedAndAnEmptyQueueAfterTheLastRecordEnds) {
    block->fMore = 1;
    Start();
    for (int spell = 1; spell <= 3; ++spell) {
        Step();
        Step();
        EXPECT_EQ(block->dwUnderruns.load(), DWORD(spell));
        Queue(1, kNoteOn);
        Step(); // sends it; the queue is dry again
    }
    EXPECT_EQ(out.Count(), 3u);
    block->fMore = 0; // no record came, but the song has been queued completely
    RunAll();
    EXPECT_EQ(log.Count(WM_PLAYBACK_END), 1);
    EXPECT_EQ(log.Count(WM_PLAYBACK_REFILL), 3);
    EXPECT_EQ(sim.Pending(), 0);
}

TEST(TickerMath, TicksToNanosecondsCarriesTheRemainder) {
    DWORD rem = 0;
    std::int64_t total = 0;
    for (int i = 0; i < 300; ++i)
        total += TicksToNs(1, 4, 300, &rem);
    EXPECT_EQ(total, 250'000'000) << "300 ticks at 300 bpm: a quarter second, exactly";
    EXPECT_EQ(rem, 0u);
    // The largest distance a queue record can carry does not overflow.
    rem = 0;
    EXPECT_GT(TicksToNs(0xFFFFFFFF, 64, 1, &rem), 0);
}

TEST_F(TickerTest, AnEndThatFindsTheMailboxFullIsPostedOnceThereIsRoom) {
    PostedLog filler;
    while (PostMessage(filler.GetSafeHwnd(), WM_USER, 0, 0)) {
    }
    Queue(0, kNoteOn);
    Queue(0, kEnd);
    Start();
    ASSERT_TRUE(Step());
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_EQ(sim.Pending(), 1) << "the chain waits to post its end";
    ASSERT_TRUE(Step()); // still full: tries again later
    EXPECT_EQ(sim.Pending(), 1);

    DispatchPostedMessages(); // the window catches up
    EXPECT_TRUE(log.messages.empty());
    RunAll();
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_PLAYBACK_END}));
    EXPECT_EQ(sim.Pending(), 0);
    EXPECT_EQ(out.Count(), 1u) << "nothing is played again while the end waits";
}

} // namespace

// A port that keeps the time each message is meant for.
class CTimedPort final : public IMidiOutPort {
public:
    std::vector<std::pair<std::int64_t, DWORD>> sent;
    UINT ShortMsg(DWORD msg) noexcept override { return ShortMsgAt(msg, -1); }
    UINT ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept override {
        sent.emplace_back(timeNs, msg);
        return MMSYSERR_NOERROR;
    }
    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        return LongMsgAt(data, size, -1);
    }
    // Logged as its first byte and length, so its place among the short ones shows.
    UINT LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept override {
        sent.emplace_back(timeNs, DWORD(data[0]) | DWORD(size) << 8);
        return MMSYSERR_NOERROR;
    }
    UINT Reset() override { return MMSYSERR_NOERROR; }
};

// Each message is handed over with the time it is meant for: its expiry's scheduled time.
TEST_F(TickerTest, MessagesAreHandedOverWithTheirExpirysScheduledTime) {
    CTimedPort port;
    block->hmo = &port;
    // A long message too: a port that places messages in time must get it with the same time
    // as the short ones of its expiry, or it would overtake them.
    EVENTRING* area = AllocRing(LONG_DATA_CAPACITY, 1);
    ASSERT_NE(area, nullptr);
    block->lpLongData = area;
    const BYTE reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_TRUE(LongDataWrite(area, reset, sizeof reset));
    Queue(0, 0x643C90);
    Queue(120, 0x644090); // 250 ms at 120
    Queue(0, sizeof reset, QUEUE_LONG_TRACK);
    Queue(7, 0x004090); // 7 ticks: 14.583333 ms
    Queue(0, kEnd);
    Start();
    RunAll();
    const std::vector<std::pair<std::int64_t, DWORD>> expected = {
        {kMs, 0x643C90}, {kMs, 0x644090}, {kMs + 250 * kMs, 0x6F0}, {kMs + 250 * kMs, 0x004090}};
    EXPECT_EQ(port.sent, expected);
    block->lpLongData = nullptr;
    FreeRing(area);
}

// A port that plays messages a look-ahead after their time still has the song's last ones when
// the chain reaches the end: the end is told once it has played them, so the stop that follows
// neither plays them early nor drops them.
TEST_F(TickerTest, TheEndWaitsForAPortThatPlaysAheadToPlayTheLastMessages) {
    block->llTailNs = 8 * kMs;
    Queue(240, kNoteOn); // 500 ms at 120
    Queue(0, kNoteOff);
    Queue(0, kEnd);
    Start();
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    DispatchPostedMessages();
    EXPECT_EQ(out.Count(), 2u);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(sim.NextDeadlineNs(), kMs + 500 * kMs + 8 * kMs);
    // The port's periods came late: it still holds messages then. The end waits for it.
    out.SetPlayedAll(false);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Step());
    DispatchPostedMessages();
    EXPECT_TRUE(log.messages.empty());
    out.SetPlayedAll(true);
    RunAll();
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_PLAYBACK_END}));
    EXPECT_EQ(sim.Pending(), 0);
    EXPECT_EQ(sim.NowNs(), kMs + 500 * kMs + 8 * kMs + 5 * kMs);

    // A port that never says so (its server stalled) holds the end up for a second at most.
    log.messages.clear();
    out.SetPlayedAll(false);
    Queue(0, kEnd);
    block->wEndChecks = 0;
    Start();
    const std::int64_t started = sim.NowNs();
    RunAll();
    EXPECT_EQ(log.messages, (std::vector<UINT>{WM_PLAYBACK_END}));
    EXPECT_LE(sim.NowNs() - started, kMs + 8 * kMs + 1000 * kMs);
}

// A port that plays by a clock of its own, here 1000 ppm faster than the timer's and far from it:
// it keeps each message's time and when (on the timer's clock) it was handed over.
class CClockedPort final : public IMidiOutPort {
public:
    static constexpr std::int64_t kOffset = 5'000'000'000;
    explicit CClockedPort(const IClock& clock) : m_clock(clock) {}
    struct Sent {
        std::int64_t portNs;
        std::int64_t handedNs;
    };
    std::vector<Sent> sent;
    UINT ShortMsg(DWORD) noexcept override { return MMSYSERR_NOERROR; }
    UINT ShortMsgAt(DWORD, std::int64_t timeNs) noexcept override {
        sent.push_back({timeNs, m_clock.NowNs()});
        return MMSYSERR_NOERROR;
    }
    UINT LongMsg(const BYTE*, UINT) noexcept override { return MMSYSERR_NOERROR; }
    UINT Reset() override { return MMSYSERR_NOERROR; }
    std::int64_t PortClockNs(std::int64_t t) const noexcept override {
        return kOffset + t + t / 1000;
    }
    std::int64_t ProgramClockNs(std::int64_t p) const noexcept override {
        return (p - kOffset) * 1000 / 1001;
    }

private:
    const IClock& m_clock;
};

// The chain keeps the song's spacing exactly on the port's clock and hands each message over
// when the port's clock reaches its time, so over a long song it neither drifts off the port
// nor falls behind it. After a dry spell the song goes on from when the refill came.
TEST_F(TickerTest, TheChainIsTimedOnThePortsClock) {
    CClockedPort port(sim.Clock());
    block->hmo = &port;
    constexpr DWORD kDistances[] = {0, 240, 7, 1, 960 * 50, 3}; // ticks at 120: 500 ms a beat
    for (DWORD d : kDistances)
        Queue(d, kNoteOn);
    block->fMore = 1; // more to come: the queue runs dry after these
    Start();
    while (port.sent.size() < std::size(kDistances) && Step()) {
    }
    ASSERT_EQ(port.sent.size(), std::size(kDistances));
    const std::int64_t first = port.PortClockNs(kMs);
    std::int64_t expected = first;
    for (std::size_t i = 0; i < port.sent.size(); ++i) {
        EXPECT_EQ(port.sent[i].portNs, expected) << i;
        EXPECT_NEAR(double(port.sent[i].handedNs), double(port.ProgramClockNs(expected)), 1.0) << i;
        expected += std::int64_t(kDistances[i]) * 500 * kMs / 240;
    }
    // The last distance (3 ticks) finds the queue dry; the refill comes 40 ms later.
    Step();
    ASSERT_GT(block->dwUnderruns.load(), 0u);
    sim.Advance(40 * kMs);
    Queue(0, kNoteOff);
    Queue(0, kEnd);
    RunAll();
    ASSERT_EQ(port.sent.size(), std::size(kDistances) + 1);
    const std::int64_t resumedAt = port.sent.back().handedNs;
    EXPECT_GE(resumedAt, sim.NowNs() - kMs);
    EXPECT_EQ(port.sent.back().portNs, port.PortClockNs(resumedAt));
}
