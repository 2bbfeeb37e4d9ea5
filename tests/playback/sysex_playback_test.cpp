// System-exclusive messages of a song, played in simulated time: each reaches the output whole,
// at its exact time and in its place among the short messages; meta events are not sent; a
// message the output does not take, or one too long to queue, is reported once after the stop.
#include "playback_fixture.h"

#include "../shell/capturing_reporter.h"

#include "playback/queue_builder.h"
#include "rtshared/locked_memory.h"

namespace {

using Bytes = std::vector<BYTE>;

// A message of `size` bytes F0 ... F7 whose body counts up from `seed`.
Bytes Body(std::size_t size, BYTE seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = BYTE((seed + i) & 0x7F);
    return b;
}

class SysExPlaybackTest : public PlaybackTest {
protected:
    // Events in playing order, after those already there. A system-exclusive event as the
    // file reader keeps it: the bytes after the length.
    void AddSysEx(WORD track, DWORD time, BYTE status, const Bytes& bytes) {
        Track(track).GetEventList().AddTail(
            CMidiEvent::MakeSysEx(time, status, bytes, BYTE(track)));
    }
    void AddMeta(WORD track, DWORD time, BYTE type, const Bytes& bytes) {
        Track(track).GetEventList().AddTail(CMidiEvent::MakeMeta(time, type, bytes, BYTE(track)));
    }
    void AddShort(WORD track, DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0) {
        Track(track).GetEventList().AddTail(CMidiEvent(time, status, d1, d2, BYTE(track)));
    }
};

// What the output received, in order: short messages as themselves, long ones as their bytes.
struct SentMessage {
    std::int64_t ns;
    DWORD msg;
    Bytes bytes;
    bool operator==(const SentMessage&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SentMessage& s) {
    os << s.ns / kMs << " ms " << std::hex << s.msg;
    for (BYTE b : s.bytes)
        os << ' ' << unsigned(b);
    return os << std::dec;
}

std::vector<SentMessage> SentBy(const CTestMidiOut& out) {
    std::vector<SentMessage> all;
    for (const auto& r : out.Records())
        all.push_back({r.timeNs, r.msg, r.bytes});
    return all;
}

TEST_F(SysExPlaybackTest, BothFormsGoOutAtTheirTimeAmongTheShortMessagesAndMetaEventsDoNot) {
    Track(1).SetPlay();
    Track(2).ClearPlay(); // a muted track's SysEx still goes out, as its controllers do
    const Bytes gmReset{0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes gsFirstPacket{0x41, 0x10, 0x42, 0x12, 0x40}; // a message sent in two pieces
    const Bytes gsSecondPacket{0x00, 0x7F, 0x00, 0x41, 0xF7};
    AddSysEx(1, 0, 0xF0, gmReset);
    AddShort(1, 0, 0x90, 60, 100);
    AddMeta(1, 0, 0x06, {'A'});
    AddSysEx(2, 240, 0xF0, gsFirstPacket);
    AddSysEx(2, 250, 0xF7, gsSecondPacket);
    AddShort(1, 480, 0x80, 60, 0);
    AddMeta(1, 480, 0x01, {'t', 'e', 'x', 't'});
    AddSysEx(1, 480, 0xF7, {0xF8});             // an escape holding a real-time message
    AddSysEx(1, 600, 0xF7, {0xF0, 0x43, 0xF7}); // an escape holding a whole message
    AddSysEx(1, 700, 0xF7, {});                 // nothing to send
    AddShort(1, 720, 0xB0, 7, 90);

    const std::int64_t start = Play();
    Run();
    // Tempo 120: 240 ticks are 500 ms; the first expiry comes 1 ms after the start.
    auto at = [&](DWORD tick) { return start + kMs + std::int64_t(tick) * 500 * kMs / 240; };
    const std::vector<SentMessage> expected = {
        {at(0), 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {at(0), MakeShortMsg(0x90, 60, 100), {}},
        {at(240), 0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40}},
        {at(250), 0, gsSecondPacket},
        {at(480), MakeShortMsg(0x80, 60, 0), {}},
        {at(480), 0xF8, {}},
        {at(600), 0, {0xF0, 0x43, 0xF7}},
        {at(720), MakeShortMsg(0xB0, 7, 90), {}},
    };
    EXPECT_EQ(SentBy(out), expected);
    EXPECT_EQ(listener.stops, 1);
}

// A reset in the song takes every program back to piano; a track with an instrument, whose own
// program changes are not played, gets its instrument again right after the reset.
TEST_F(SysExPlaybackTest, TracksWithAnInstrumentKeepItAcrossAResetOfTheSong) {
    Track(1).SetPlay();
    Track(1).SetInstrument(41); // violin, on channel 1
    Track(2).SetPlay();         // no instrument: its program changes play
    AddSysEx(1, 0, 0xF0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    AddShort(1, 0, 0xC0, 5);
    AddShort(1, 0, 0x90, 60, 100);
    AddShort(2, 0, 0xC1, 7);
    AddSysEx(2, 240, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    const std::int64_t start = Play();
    Run();
    const std::int64_t first = start + kMs;
    const std::int64_t second = first + 500 * kMs;
    const std::vector<SentMessage> expected = {
        {start, MakeShortMsg(0xC0, 40), {}}, // the instrument, sent as the playback starts
        {first, 0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {first, MakeShortMsg(0xC0, 40), {}},
        {first, MakeShortMsg(0x90, 60, 100), {}},
        {first, MakeShortMsg(0xC1, 7), {}},
        {second, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {second, MakeShortMsg(0xC0, 40), {}},
    };
    EXPECT_EQ(SentBy(out), expected);
}

// A device that went away answers a long message as it answers a short one: the song stops and
// the user is told why, and the lost SysEx is not reported on top of it.
TEST_F(SysExPlaybackTest, AnOutputThatGoesAwayIsFoundByALongMessage) {
    Track(1).SetPlay();
    AddShort(1, 0, 0x90, 60, 100);
    AddSysEx(1, 240, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    AddShort(1, 480, 0x80, 60, 0);
    CapturingReporter reporter;
    const std::int64_t start = Play();
    Run(start + 100 * kMs);
    out.Disconnect();
    Run(start + 600 * kMs); // the SysEx is due at 501 ms, before the next beat
    EXPECT_EQ(listener.songStops, 1);
    EXPECT_EQ(wnd.GetDeviceError(), MIDIERR_NODEVICE);
    char text[256];
    midiOutGetErrorText(MIDIERR_NODEVICE, text, sizeof text);
    EXPECT_EQ(reporter.messages, std::vector<std::string>{text});
    EXPECT_EQ(out.Messages(), std::vector<DWORD>{MakeShortMsg(0x90, 60, 100)});
}

// More system-exclusive bytes than the largest area holds: the area is refilled as the
// messages go out, and every one arrives whole, in order, at its time.
TEST_F(SysExPlaybackTest, MoreBytesThanTheAreaHoldsAllPlayThroughRefills) {
    Track(1).SetPlay();
    constexpr DWORD kMessages = 24;
    constexpr std::size_t kSize = 100000; // 2.4 MB in all
    static_assert(kMessages * kSize > LONG_DATA_MAX_CAPACITY);
    for (DWORD i = 0; i < kMessages; ++i) {
        Bytes body = Body(kSize - 1, BYTE(i));
        body.back() = 0xF7;
        AddSysEx(1, i * 24, 0xF0, body);
        AddShort(1, i * 24, 0x90, BYTE(40 + i), 100);
    }
    CapturingReporter reporter;
    const std::int64_t start = Play();
    Run();
    const auto records = out.Records();
    ASSERT_EQ(records.size(), 2 * kMessages);
    for (DWORD i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        const auto& sysex = records[2 * i];
        ASSERT_EQ(sysex.bytes.size(), kSize);
        EXPECT_EQ(sysex.bytes.front(), 0xF0);
        EXPECT_EQ(sysex.bytes[1], BYTE(i & 0x7F));
        EXPECT_EQ(sysex.bytes[kSize / 2], BYTE((i + kSize / 2 - 1) & 0x7F));
        EXPECT_EQ(sysex.bytes.back(), 0xF7);
        EXPECT_EQ(sysex.timeNs, start + kMs + std::int64_t(i) * 50 * kMs);
        EXPECT_EQ(records[2 * i + 1].msg, MakeShortMsg(0x90, BYTE(40 + i), 100));
    }
    EXPECT_EQ(out.Dropped(), 0u);
    EXPECT_EQ(reporter.Last(), "");
}

// Without a device nothing is sent, but the bytes are still freed: a song with more of them than
// the area holds runs its course, on time.
TEST_F(SysExPlaybackTest, WithoutADeviceTheBytesAreFreedAndTheSongRunsItsCourse) {
    CMidiOutWnd silent;
    RecordingListener l;
    l.song = &song;
    l.wnd = &silent;
    EXPECT_FALSE(silent.CreateWithPort(&l, nullptr));
    Track(1).SetPlay();
    for (DWORD i = 0; i < 24; ++i)
        AddSysEx(1, i * 40, 0xF0, Body(100000, BYTE(i)));
    CapturingReporter reporter;
    ASSERT_TRUE(song.Play(&silent, PlayRequest{}));
    PostMessage(silent.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
    Run();
    EXPECT_EQ(l.beats.size(), 4u); // the last message at tick 920
    EXPECT_EQ(l.songStops, 1);
    EXPECT_EQ(reporter.Last(), "");
    EXPECT_TRUE(out.Records().empty());
}

// An output that cannot carry long messages refuses them; the song plays on, and the user is
// told once, after the stop, how many were not sent.
TEST_F(SysExPlaybackTest, MessagesTheOutputRefusesAreReportedOnceAfterTheStop) {
    Track(1).SetPlay();
    out.SetLongLimit(8);
    AddSysEx(1, 0, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}); // 6 bytes: taken
    AddSysEx(1, 10, 0xF0, Body(20, 1));                   // refused
    AddSysEx(1, 20, 0xF0, Body(30, 2));                   // refused
    AddShort(1, 30, 0x90, 60, 100);
    CapturingReporter reporter;
    Play();
    Run();
    EXPECT_EQ(out.LongMessages().size(), 1u);
    EXPECT_EQ(out.Messages().back(), MakeShortMsg(0x90, 60, 100));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0], "2 SysEx messages of the song were not sent (too long for the "
                                    "output device, or it was busy).");
    // The next playback starts counting afresh.
    out.SetLongLimit(SIZE_MAX);
    Play();
    Run();
    EXPECT_EQ(reporter.messages.size(), 1u);
}

// The queue builder against a small area: it stops filling while the next message has no room
// and goes on once the consumer has freed the bytes before it; a message longer than half the
// area is counted as lost, and the records around it keep their times.
TEST(SysExQueue, TheAreaIsRefilledInOrderAndTooLongMessagesAreCounted) {
    CSong song;
    song.InitNew();
    CEventList& events = song.GetTrack(1)->GetEventList();
    std::vector<Bytes> expected;
    for (DWORD i = 0; i < 40; ++i) {
        const std::size_t size = i == 7 ? LONG_DATA_CAPACITY / 2 + 1 : 300 + 37 * (i % 9);
        Bytes body = Body(size - 1, BYTE(i));
        body.back() = 0xF7;
        events.AddTail(CMidiEvent::MakeSysEx(i * 10, 0xF0, body, 1));
        if (i != 7) {
            body.insert(body.begin(), 0xF0);
            expected.push_back(body);
        }
    }
    EVENTRING* queue = AllocRing(QUEUE_CAPACITY, sizeof(QUEUEREC));
    EVENTRING* area = AllocRing(LONG_DATA_CAPACITY, 1);
    ASSERT_TRUE(queue && area);
    CTrackList& tracks = song.GetTrackList();
    SendInstruments(tracks, nullptr);
    CQueueBuilder builder;
    builder.Begin(&tracks, 0, 4, 4);
    builder.SetLongData(area);

    std::vector<Bytes> got;
    std::vector<DWORD> times;
    DWORD time = 0;
    for (int round = 0; round < 1000 && !builder.IsExhausted(); ++round) {
        builder.FillQueue(queue);
        QUEUEREC r;
        while (RingRead(queue, &r)) {
            if (r.wTrack == QUEUE_LONG_TRACK) {
                const BYTE* bytes = LongDataPeek(area, r.dwMessage);
                got.emplace_back(bytes, bytes + r.dwMessage);
                times.push_back(time);
                LongDataRelease(area, r.dwMessage);
            } else {
                ASSERT_EQ(r.wTrack, QUEUE_METRONOME_TRACK);
            }
            time += r.dwDelta;
        }
    }
    EXPECT_TRUE(builder.IsExhausted());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(builder.GetLongLost(), 1u);
    EXPECT_EQ(area->dwCount.load(), 0u);
    std::vector<DWORD> expectedTimes;
    for (DWORD i = 0; i < 40; ++i)
        if (i != 7)
            expectedTimes.push_back(i * 10);
    EXPECT_EQ(times, expectedTimes);
    FreeRing(queue);
    FreeRing(area);
}

} // namespace
