// The timing core of the JACK ports without a server: a fake process cycle plays the periods
// (chosen start times, lengths and buffer sizes) into a fake port buffer that keeps what was
// written at which frame.
#include "platform/jack/jack_timing.h"
#include "platform/midi_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// A port buffer with room for `capacity` bytes of events; keeps each event with its absolute
// frame. Refuses events out of frame order, as JACK does.
class CFakeBuffer final : public IJackMidiBuffer {
public:
    struct Event {
        std::int64_t frame;
        std::vector<BYTE> bytes;
    };
    std::size_t capacity = 1 << 16;
    std::int64_t firstFrame = 0;
    std::vector<Event> events;

    bool Write(std::uint32_t offset, const BYTE* data, std::size_t size) noexcept override {
        if (m_used + size > capacity || (m_any && offset < m_last))
            return false;
        m_used += size;
        m_last = offset;
        m_any = true;
        events.push_back({firstFrame + offset, std::vector<BYTE>(data, data + size)});
        return true;
    }
    void NewPeriod(std::int64_t first) {
        firstFrame = first;
        m_used = 0;
        m_last = 0;
        m_any = false;
    }

private:
    std::size_t m_used = 0;
    std::uint32_t m_last = 0;
    bool m_any = false;
};

// Plays the process callback for periods of `frames` frames at 48 kHz, the first frame 0 at
// time `originNs`.
class CFakeServer {
public:
    CFakeServer(std::uint32_t frames, std::int64_t originNs = 1'000 * kMs)
        : m_frames(frames), m_origin(originNs) {}
    JackCycle Cycle(std::int64_t period) const {
        JackCycle c;
        c.frames = m_frames;
        c.startNs = m_origin + FrameNs(period * m_frames);
        c.periodNs = FrameNs((period + 1) * m_frames) - FrameNs(period * m_frames);
        return c;
    }
    // The time of absolute frame f.
    std::int64_t FrameNs(std::int64_t f) const { return f * 1'000'000'000 / 48000; }
    std::int64_t TimeOfFrame(std::int64_t f) const { return m_origin + FrameNs(f); }
    void Run(CJackOutQueue& q, CFakeBuffer& buffer, std::int64_t fromPeriod, std::int64_t count) {
        for (std::int64_t p = fromPeriod; p < fromPeriod + count; ++p) {
            buffer.NewPeriod(p * m_frames);
            q.Process(Cycle(p), buffer);
        }
    }
    std::uint32_t Frames() const { return m_frames; }

private:
    std::uint32_t m_frames;
    std::int64_t m_origin;
};

UINT SendShort(CJackOutQueue& q, std::int64_t timeNs, BYTE status, BYTE d1, BYTE d2 = 0) {
    const BYTE bytes[3] = {status, d1, d2};
    return q.SendAt(timeNs, bytes, 3);
}

TEST(JackFrameMapping, FramesAndTimesAreInverseAndRoundToTheNearestFrame) {
    JackCycle c{256, 5 * kMs, 256'000'000'000 / 48000}; // 48 kHz: 20833.3 ns a frame
    for (std::int64_t f : {-300, -1, 0, 1, 17, 255, 256, 1000})
        EXPECT_EQ(JackFrameAt(c, JackFrameTime(c, f)), f) << f;
    EXPECT_EQ(JackFrameAt(c, c.startNs + 10'000), 0);  // under half a frame
    EXPECT_EQ(JackFrameAt(c, c.startNs + 11'000), 1);  // over half a frame
    EXPECT_EQ(JackFrameAt(c, c.startNs - 11'000), -1); // before the period
    EXPECT_EQ(JackFrameAt(c, c.startNs + c.periodNs), 256);
}

// The frame clock counts frames at the nominal rate; the program's clock sees them come at
// whatever rate the server's periods really run. Here 256 frames take 5,333,000 ns (62.5 ppm
// fast, as the dummy driver's whole-microsecond sleeps make them at 48 kHz).
TEST(JackFrameClock, MapsTheProgramsClockOntoFramesAtTheirOwnRate) {
    JackClockPoint p;
    p.firstFrame = 4'294'967'000LL + 1000; // past JACK's 32-bit wrap
    p.cycle = JackCycle{256, 9'000'000'000, 5'333'000};
    p.rate = 48000;
    EXPECT_EQ(JackFrameClockAt(p, p.cycle.startNs), JackFrameClockNs(p.firstFrame, 48000));
    // One period later on the program's clock is exactly 256 frames later on the frame clock;
    // a minute of periods is a minute and 3.75 ms of frames.
    EXPECT_EQ(JackFrameClockAt(p, p.cycle.startNs + 5'333'000),
              JackFrameClockNs(p.firstFrame + 256, 48000));
    const std::int64_t minute = 60'000'000'000;
    EXPECT_NEAR(double(JackFrameClockAt(p, p.cycle.startNs + minute) -
                       JackFrameClockAt(p, p.cycle.startNs)),
                double(minute + 3'750'234), 2.0);
    for (std::int64_t t : std::vector<std::int64_t>{-minute, -7, 0, 1, 2'666'500, minute})
        EXPECT_NEAR(double(JackProgramClockAt(p, JackFrameClockAt(p, p.cycle.startNs + t))),
                    double(p.cycle.startNs + t), 1.0)
            << t;
    // Periods on the frame clock tile it.
    const JackCycle a = JackFrameClockCycle(p.firstFrame, 256, 48000);
    const JackCycle b = JackFrameClockCycle(p.firstFrame + 256, 256, 48000);
    EXPECT_EQ(a.startNs + a.periodNs, b.startNs);
    EXPECT_EQ(JackFrameAt(b, JackFrameClockNs(p.firstFrame + 256 + 17, 48000)), 17);
}

// The hand-over line never lies after a period's observed start: a late start leaves it, an
// early one (frames skipped, or frames running fast) moves it at once, and it creeps later only
// by its allowance.
TEST(JackEarliestLine, NeverLiesAfterAnObservedStartAndCreepsLaterSlowly) {
    CJackEarliestLine line;
    const std::int64_t period = 256'000'000'000 / 48000; // 5,333,333 ns (a third short)
    const std::int64_t origin = 3'000'000'000;
    auto at = [&](std::int64_t p) { return origin + p * period; };
    EXPECT_EQ(line.Update(0, 256, at(0), 48000).startNs, at(0));
    // Periods that start late by up to 2 ms: the line keeps to the true starts (plus its creep).
    for (std::int64_t p = 1; p < 100; ++p) {
        const JackCycle c = line.Update(p * 256, 256, at(p) + (p % 7) * 300'000, 48000);
        EXPECT_LE(c.startNs, at(p) + (p % 7) * 300'000);
        EXPECT_GE(c.startNs, at(p));
        EXPECT_LE(c.startNs,
                  at(p) + std::int64_t(double(p * period) * CJackEarliestLine::kCreep) + p)
            << p;
        EXPECT_EQ(c.periodNs, period);
    }
    // The server skipped 3 periods' frames: the next period comes early against the line.
    const JackCycle skipped = line.Update(103 * 256, 256, at(100), 48000);
    EXPECT_EQ(skipped.startNs, at(100));
    // The frames then lag 10 ms behind (a stall): the line follows only at its creep.
    const JackCycle stalled = line.Update(104 * 256, 256, at(101) + 10'000'000, 48000);
    EXPECT_LT(stalled.startNs, at(101) + 10'000);
}

// The process thread publishes each period; other threads never see half of one, and JACK's
// 32-bit frame time is counted on across its wrap.
TEST(JackClockPoints, ReadersSeeWholePeriodsAndFramesCountOnAcrossTheWrap) {
    CJackClockPoints points;
    JackClockPoint seen;
    EXPECT_FALSE(points.Read(seen)) << "nothing before the first period";
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        JackClockPoint r;
        while (!done.load())
            if (points.Read(r) && (r.cycle.startNs != r.firstFrame * 1000 ||
                                   r.cycle.periodNs != std::int64_t(r.cycle.frames) * 1000))
                torn.fetch_add(1);
    });
    std::uint32_t frame = 0xFFFF0000u;
    std::int64_t counted = frame;
    for (int i = 0; i < 200'000; ++i) {
        const std::uint32_t frames = 64u << (i % 3);
        EXPECT_EQ(points.Count(frame), counted);
        points.Publish(counted, JackCycle{frames, counted * 1000, std::int64_t(frames) * 1000},
                       48000);
        frame += frames;
        counted += frames;
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ASSERT_TRUE(points.Read(seen));
    EXPECT_GT(seen.firstFrame, std::int64_t(1) << 32);
}

TEST(JackLookAhead, IsOnePeriodAndAMarginOfAtLeastTwoMilliseconds) {
    EXPECT_EQ(JackLookAheadNs(64, 48000), 1'333'333 + 2'000'000);
    EXPECT_EQ(JackLookAheadNs(256, 48000), 5'333'333 + 2'666'666);
    EXPECT_EQ(JackLookAheadNs(1024, 48000), 21'333'333 + 10'666'666);
}

// JACK's estimate of each period's start wanders around the true line; the loop's estimate
// keeps to it, and starts again after skipped frames or a jump of JACK's time.
TEST(JackCycleClock, SmoothsThePeriodsTimesAndStartsAgainAfterAJump) {
    CJackCycleClock clock;
    constexpr std::int64_t kPeriod = 5'333'333;
    const std::int64_t origin = 7'000'000'000;
    // A fixed pseudo-random wander of up to ±30 µs.
    auto wander = [](std::int64_t p) { return ((p * 7919) % 61 - 30) * 1000; };
    double worst = 0;
    for (std::int64_t p = 0; p < 2000; ++p) {
        const JackCycle c = clock.Update(std::uint32_t(p * 256), 256,
                                         origin + p * kPeriod + wander(p), kPeriod + wander(p) / 8);
        if (p >= 1000)
            worst = std::max(worst, std::fabs(double(c.startNs - (origin + p * kPeriod))));
        EXPECT_EQ(c.frames, 256u);
    }
    EXPECT_LT(worst, 3'000) << "ns off the true line after settling";
    // Frames skipped: the next period is taken as JACK tells it.
    const JackCycle skipped = clock.Update(5000 * 256, 256, origin + 5000 * kPeriod, kPeriod);
    EXPECT_EQ(skipped.startNs, origin + 5000 * kPeriod);
    // A jump of JACK's time by more than a millisecond: the same.
    const JackCycle jumped =
        clock.Update(5001 * 256, 256, origin + 5001 * kPeriod + 4'000'000, kPeriod);
    EXPECT_EQ(jumped.startNs, origin + 5001 * kPeriod + 4'000'000);
}

// Messages handed over ahead land at the frame of their time, whatever period they fall in,
// at every period size.
TEST(JackOutQueue, EveryMessageLandsAtItsExactFrame) {
    for (std::uint32_t frames : {64u, 256u, 1024u}) {
        CFakeServer server(frames);
        CJackOutQueue q;
        CFakeBuffer buffer;
        std::vector<std::int64_t> wanted;
        for (int i = 0; i < 200; ++i) {
            // Irregular spacing, some messages at the same frame, some far apart.
            const std::int64_t frame = 100 + i * 37 + (i % 5) * 3 + (i % 7 == 0 ? 0 : i * 11);
            wanted.push_back(frame);
        }
        std::sort(wanted.begin(), wanted.end());
        for (std::size_t i = 0; i < wanted.size(); ++i)
            ASSERT_EQ(SendShort(q, server.TimeOfFrame(wanted[i]) + 3'000, 0x90, BYTE(i % 128), 64),
                      MMSYSERR_NOERROR);
        server.Run(q, buffer, 0, wanted.back() / frames + 2);
        ASSERT_EQ(buffer.events.size(), wanted.size()) << frames;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            EXPECT_EQ(buffer.events[i].frame, wanted[i]) << "period " << frames << ", #" << i;
            EXPECT_EQ(buffer.events[i].bytes[1], BYTE(i % 128));
        }
        EXPECT_EQ(q.TakeLate(), 0u);
        EXPECT_TRUE(q.Idle());
    }
}

TEST(JackOutQueue, LateMessagesGoAtFrameZeroInOrderAndAreCounted) {
    CFakeServer server(256);
    CJackOutQueue q;
    CFakeBuffer buffer;
    server.Run(q, buffer, 0, 4); // periods 0-3 have passed
    // Meant for periods 1, 2 and 3 (already gone), then one for period 4 itself.
    const std::int64_t frames[] = {300, 600, 700, 900, 1024 + 10};
    for (int i = 0; i < 5; ++i)
        SendShort(q, server.TimeOfFrame(frames[i]), 0x90, BYTE(60 + i), 100);
    server.Run(q, buffer, 4, 1);
    ASSERT_EQ(buffer.events.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer.events[std::size_t(i)].frame, 1024) << i;
        EXPECT_EQ(buffer.events[std::size_t(i)].bytes[1], 60 + i);
    }
    EXPECT_EQ(buffer.events[4].frame, 1024 + 10);
    EXPECT_EQ(q.TakeLate(), 4u);
    EXPECT_EQ(q.TakeLate(), 0u); // taking starts the count again
}

TEST(JackOutQueue, AFullBufferSpillsIntoTheNextPeriodInOrder) {
    CFakeServer server(256);
    CJackOutQueue q;
    CFakeBuffer buffer;
    buffer.capacity = 30; // ten 3-byte messages a period
    for (int i = 0; i < 25; ++i)
        SendShort(q, server.TimeOfFrame(100 + i), 0x90, BYTE(i), 1);
    // A message for "at once" waits behind none of them in its own period, and keeps its
    // place among what was sent at once.
    const BYTE now[3] = {0xB0, 7, 100};
    ASSERT_EQ(q.SendNow(now, 3), MMSYSERR_NOERROR);
    server.Run(q, buffer, 0, 3);
    ASSERT_EQ(buffer.events.size(), 26u);
    EXPECT_EQ(buffer.events[0].frame, 0); // at once, first period's frame 0
    EXPECT_EQ(buffer.events[0].bytes[0], 0xB0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(buffer.events[std::size_t(1 + i)].frame, 100 + i);
    // The rest in the next periods at their frame 0, in order.
    for (int i = 9; i < 25; ++i) {
        const auto& e = buffer.events[std::size_t(1 + i)];
        EXPECT_EQ(e.bytes[1], BYTE(i));
        EXPECT_EQ(e.frame, i < 19 ? 256 : 512) << i;
    }
    EXPECT_EQ(q.TakeLate(), 16u);
}

// A stop: what waits for its frame goes out at once, ahead of the reset sent after the flush,
// except its note-ons; a playback after it is placed in time again.
TEST(JackOutQueue, AFlushPlaysWhatWaitsAtOnceWithoutItsNoteOns) {
    CFakeServer server(256);
    CJackOutQueue q;
    CFakeBuffer buffer;
    SendShort(q, server.TimeOfFrame(10), 0x90, 60, 100);
    SendShort(q, server.TimeOfFrame(400), 0x80, 60, 0);   // the song's note off
    SendShort(q, server.TimeOfFrame(450), 0x90, 62, 100); // must not start after the stop
    SendShort(q, server.TimeOfFrame(460), 0x90, 60, 0);   // a note off as note-on 0
    SendShort(q, server.TimeOfFrame(470), 0xB0, 7, 90);
    server.Run(q, buffer, 0, 1);
    ASSERT_EQ(buffer.events.size(), 1u);
    q.FlushTimed();
    const BYTE reset[3] = {0xB0, 123, 0};
    q.SendNow(reset, 3);
    SendShort(q, server.TimeOfFrame(600), 0x90, 64, 100); // a new playback
    server.Run(q, buffer, 1, 2);
    std::vector<std::vector<BYTE>> got;
    for (std::size_t i = 1; i < buffer.events.size(); ++i) {
        got.push_back(buffer.events[i].bytes);
        EXPECT_EQ(buffer.events[i].frame, i < 5 ? 256 : 600) << i;
    }
    EXPECT_EQ(got,
              (std::vector<std::vector<BYTE>>{
                  {0x80, 60, 0}, {0x90, 60, 0}, {0xB0, 7, 90}, {0xB0, 123, 0}, {0x90, 64, 100}}));
    EXPECT_EQ(q.TakeLate(), 0u);
}

// System exclusive messages of any length up to the bound travel whole, also across the end of
// the ring's storage; one longer than an empty port buffer takes is dropped and counted instead
// of holding everything behind it.
TEST(JackOutQueue, VariableLengthMessagesTravelWholeAcrossTheRingsEnd) {
    CFakeServer server(256);
    CJackOutQueue q(1 << 15, 1 << 15);
    CFakeBuffer buffer;
    buffer.capacity = 1 << 20;
    std::vector<std::vector<BYTE>> sent;
    std::int64_t frame = 0;
    std::int64_t period = 0;
    for (int round = 0; round < 40; ++round) {
        for (std::size_t len : {3u, 6u, 11u, 250u, 1000u, 4000u}) {
            std::vector<BYTE> m(len, BYTE(round));
            m.front() = len == 3 ? 0x90 : 0xF0;
            if (len != 3)
                m.back() = 0xF7;
            frame += 60;
            ASSERT_EQ(q.SendAt(server.TimeOfFrame(frame), m.data(), m.size()), MMSYSERR_NOERROR)
                << round;
            sent.push_back(m);
        }
        // Up to the period of the last message sent.
        for (; period * 256 <= frame; ++period)
            server.Run(q, buffer, period, 1);
    }
    server.Run(q, buffer, period, 1);
    ASSERT_EQ(buffer.events.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(buffer.events[i].bytes, sent[i]) << i;
    const std::vector<BYTE> tooLong(CMidiRecordRing::kMaxMessageBytes + 1, 0xF0);
    EXPECT_EQ(q.SendNow(tooLong.data(), tooLong.size()), MMSYSERR_INVALPARAM);
    EXPECT_EQ(q.SendNow(tooLong.data(), 0), MMSYSERR_INVALPARAM);

    CFakeBuffer small;
    small.capacity = 100;
    std::vector<BYTE> dump(500, 0x10);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    q.SendNow(dump.data(), dump.size());
    const BYTE note[3] = {0x90, 1, 1};
    q.SendNow(note, 3);
    small.NewPeriod(0);
    q.Process(server.Cycle(1000), small);
    ASSERT_EQ(small.events.size(), 1u);
    EXPECT_EQ(small.events[0].bytes[0], 0x90);
    EXPECT_EQ(q.TakeLost(), 1u);
}

TEST(JackOutQueue, AFullQueueRefusesUntilAPeriodMakesRoom) {
    CFakeServer server(64);
    CJackOutQueue q(1 << 15, 1 << 15);
    int accepted = 0;
    while (SendShort(q, server.TimeOfFrame(10), 0x90, 1, 1) == MMSYSERR_NOERROR)
        ++accepted;
    EXPECT_GT(accepted, 100);
    EXPECT_EQ(SendShort(q, server.TimeOfFrame(10), 0x90, 1, 1), MIDIERR_NOTREADY);
    CFakeBuffer buffer;
    server.Run(q, buffer, 0, 1);
    EXPECT_EQ(buffer.events.size(), std::size_t(accepted));
    EXPECT_EQ(SendShort(q, server.TimeOfFrame(100), 0x90, 1, 1), MMSYSERR_NOERROR);
}

// A time far beyond anything the playback hands over (another clock's) is played at once
// instead of holding the queue.
TEST(JackOutQueue, ATimeFarAheadIsPlayedAtOnce) {
    CFakeServer server(256);
    CJackOutQueue q;
    CFakeBuffer buffer;
    SendShort(q, server.TimeOfFrame(0) + 3600'000 * kMs, 0x90, 1, 1);
    SendShort(q, server.TimeOfFrame(20), 0x90, 2, 1);
    server.Run(q, buffer, 0, 1);
    ASSERT_EQ(buffer.events.size(), 2u);
    EXPECT_EQ(buffer.events[0].frame, 0);
    EXPECT_EQ(buffer.events[1].frame, 20);
}

// Senders on several threads at once while the process thread runs: nothing lost, nothing
// torn, each sender's messages in its order.
TEST(JackOutQueue, ConcurrentSendersAndTheProcessThread) {
    CFakeServer server(64);
    CJackOutQueue q;
    CFakeBuffer buffer;
    std::atomic<bool> done{false};
    constexpr int kEach = 5000;
    auto sender = [&](BYTE channel, bool timed) {
        for (int i = 0; i < kEach;) {
            const BYTE m[3] = {BYTE(0x90 | channel), BYTE(i % 128), BYTE(i / 128 % 128)};
            const UINT r = timed ? q.SendAt(0, m, 3) : q.SendNow(m, 3);
            if (r == MMSYSERR_NOERROR)
                ++i;
            else
                std::this_thread::yield();
        }
    };
    std::thread process([&] {
        for (std::int64_t p = 0; !done.load() || !q.Idle(); ++p) {
            buffer.NewPeriod(p * 64);
            q.Process(server.Cycle(p), buffer);
        }
    });
    std::thread a(sender, 0, false), b(sender, 1, false), c(sender, 2, true);
    a.join();
    b.join();
    c.join();
    done.store(true);
    process.join();
    ASSERT_EQ(buffer.events.size(), std::size_t(3 * kEach));
    int next[3] = {};
    for (const auto& e : buffer.events) {
        const int ch = e.bytes[0] & 0x0F;
        ASSERT_LT(ch, 3);
        EXPECT_EQ(e.bytes[1] + 128 * e.bytes[2], next[ch]);
        ++next[ch];
    }
}

} // namespace
