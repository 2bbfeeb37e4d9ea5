// The playback window with the real callback library, in simulated time.
#include "playback_fixture.h"

#include "../shell/capturing_reporter.h"

#include "platform/midi_devices.h"
#include "platform/timer.h"
#include "song/musical_time.h"

#include <algorithm>
#include <functional>

namespace {

// Everything about the song that Play and Stop could disturb.
struct SongShape {
    std::size_t tracks;
    std::vector<std::vector<CMidiEvent>> events;
    bool operator==(const SongShape&) const = default;
};
SongShape Shape(const CSong& song) {
    SongShape s{song.GetTrackList().GetCount(), {}};
    for (const auto& t : song.GetTrackList()) {
        s.events.emplace_back(t->GetEventList().begin(), t->GetEventList().end());
    }
    return s;
}

using Filter = bool (*)(DWORD);
std::vector<DWORD> Only(const std::vector<DWORD>& msgs, Filter keep) {
    std::vector<DWORD> out;
    std::copy_if(msgs.begin(), msgs.end(), std::back_inserter(out), keep);
    return out;
}
bool IsNoteOn(DWORD m) {
    return (m & 0xF0) == 0x90 && ((m >> 16) & 0xFF);
}

TEST_F(PlaybackTest, LongSongPlaysCompleteInOrderOnTimeAndLeavesTheSongAsItWas) {
    // 1500 notes in two tracks: far more than one queue's worth, so refills must keep up.
    for (DWORD i = 0; i < 750; ++i) {
        Add(1, i * 80, 0x90, BYTE(40 + i % 40), 100); // triplet eighths
        Add(1, i * 80 + 40, 0x80, BYTE(40 + i % 40), 0);
        Add(2, i * 60, 0x90, BYTE(60 + i % 20), 80); // sixteenths
        Add(2, i * 60 + 30, 0x80, BYTE(60 + i % 20), 0);
    }
    Track(1).SetPlay();
    Track(2).SetPlay();
    const SongShape before = Shape(song);
    song.SetTempo(300);

    const std::int64_t t0 = Play();
    EXPECT_EQ(song.GetTrackList().GetCount(), 100u);
    Run();
    EXPECT_FALSE(wnd.IsPlaying());
    EXPECT_EQ(listener.songStops, 1) << "the end of the song stops the transport";
    EXPECT_EQ(sim.Pending(), 0);
    EXPECT_EQ(TimerPeriodsOutstanding(), 0) << "each begin of a period is ended";

    auto records = out.Records();
    ASSERT_EQ(records.size(), 3000u);
    // Ideal time of tick t at 300 bpm of quarters: t × 4 × 62.5e6 / 300 ns after the first
    // expiry, 1 ms after the start message. Exact, however long the song.
    auto ideal = [&](DWORD tick) { return t0 + kMs + std::int64_t(tick) * 4 * 62'500'000 / 300; };
    std::vector<std::pair<DWORD, DWORD>> expected; // (tick, message) in playing order
    for (const auto& t : song.GetTrackList())
        for (const auto& e : t->GetEventList())
            expected.emplace_back(e.GetTime(),
                                  MakeShortMsg(BYTE((e.GetStatus() & 0xF0) | (t->GetNumber() - 1)),
                                               e.GetData1(), e.GetData2()));
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].msg, expected[i].second) << i;
        ASSERT_EQ(records[i].timeNs, ideal(expected[i].first)) << i;
    }
    EXPECT_EQ(Shape(song), before);
    EXPECT_EQ(song.GetTrackList().GetCount(), 99u);
}

// The click can tell the first beat of each measure, wherever the song starts: 3/4 from the
// middle of a measure (tick 300 is inside beat 2; the first beat is 3 at 480).
TEST_F(PlaybackTest, BeepsKnowTheFirstBeatOfEachMeasure) {
    song.SetTimeSignature(3, 4);
    Add(1, 1900, 0x80, 60, 0);
    Play(300, TRUE);
    Run();
    // Beats at 480, 720 (measure 2), 960, 1200, 1440 (measure 3), 1680.
    EXPECT_EQ(listener.downbeats, (std::vector<BOOL>{FALSE, TRUE, FALSE, FALSE, TRUE, FALSE}));
}

// An output that plays a look-ahead late by a clock of its own (here 1/1200 fast): each beat
// tells when the output plays it, so the click can be heard with it rather than a look-ahead
// early.
TEST_F(PlaybackTest, EachBeatTellsWhenTheOutputPlaysIt) {
    out.SetLookAhead(8 * kMs);
    out.SetClockRatio(1201, 1200);
    Add(1, 1000, 0x80, 60, 0);
    const std::int64_t t0 = Play(0, TRUE);
    Run();
    ASSERT_EQ(listener.heardTimes.size(), 5u);
    const std::int64_t first = out.PortClockNs(t0 + kMs); // the chain's first expiry
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(listener.heardTimes[i],
                  out.ProgramClockNs(first + std::int64_t(i) * 500 * kMs + 8 * kMs))
            << i;
}

TEST_F(PlaybackTest, MutedTracksStaySilentButBeatsAndTheEndStillCome) {
    Add(1, 0, 0x90, 60, 100);
    Add(1, 0, 0xB0, 7, 100);
    Add(1, 240, 0x90, 60, 0);
    Add(1, 960, 0x80, 62, 0);
    const std::int64_t t0 = Play(0, TRUE);
    Run();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x6407B0, 0x3C90, 0x3E80}));
    // End marker at 962: beats at 0, 240, 480, 720, 960, then the marker.
    EXPECT_EQ(listener.beats, (std::vector<BOOL>{TRUE, FALSE, FALSE, FALSE, FALSE}));
    EXPECT_EQ(listener.beeps, 5);
    EXPECT_EQ(listener.beatTimes[1] - t0, kMs + 500 * kMs);
    EXPECT_EQ(listener.songStops, 1);
}

TEST_F(PlaybackTest, TracksWithAnInstrumentKeepIt) {
    Track(1).SetPlay();
    Track(2).SetPlay();
    Track(1).SetInstrument(5); // program 4 on channel 1 at the start
    Add(1, 10, 0xC0, 40);
    Add(2, 20, 0xC0, 41);
    Track(20).SetInstrument(9); // no channel: nothing is sent for it
    Play();
    Run();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x04C0, 0x29C1}));
}

TEST_F(PlaybackTest, StartingAfterTheLastEventEndsAtOnce) {
    Add(1, 100, 0x90, 60, 100);
    Track(1).SetPlay();
    const std::int64_t t0 = Play(101);
    Run();
    EXPECT_TRUE(out.Messages().empty());
    EXPECT_EQ(listener.songStops, 1);
    EXPECT_LE(sim.NowNs() - t0, kMs) << "only the marker is queued";
}

TEST_F(PlaybackTest, BeepsFollowTheSettingWhilePlaying) {
    Add(1, 2400, 0x80, 60, 0);
    Play(0, FALSE);
    Run(sim.NowNs() + kMs + 1200 * kMs); // beats at 0, 500, 1000 ms
    EXPECT_EQ(listener.beats.size(), 3u);
    EXPECT_EQ(listener.beeps, 0);
    wnd.SetBeep();
    Run(sim.NowNs() + 1000 * kMs);
    EXPECT_EQ(listener.beeps, 2);
    wnd.ClearBeep();
    Run();
    EXPECT_EQ(listener.beeps, 2);
    EXPECT_EQ(listener.beats.size(), 11u);
}

TEST_F(PlaybackTest, WithoutADeviceThePlaybackStillRunsItsCourse) {
    CMidiOutWnd silent;
    RecordingListener l;
    l.song = &song;
    l.wnd = &silent;
    EXPECT_FALSE(silent.CreateWithPort(&l, nullptr));
    Add(1, 960, 0x90, 60, 100);
    Track(1).SetPlay();
    ASSERT_TRUE(song.Play(&silent, PlayRequest{}));
    PostMessage(silent.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
    Run();
    EXPECT_EQ(l.beats.size(), 5u);
    EXPECT_EQ(l.songStops, 1);
    EXPECT_TRUE(out.Messages().empty());
}

TEST_F(PlaybackTest, TempoChangesWhilePlayingTakeEffectFromTheNextDistance) {
    Track(1).SetPlay();
    for (DWORD i = 0; i < 4; ++i)
        Add(1, i * 240, 0x90, 60, 100);
    const std::int64_t t0 = Play();
    Run(t0 + kMs + 1); // the first note has gone out, a 500 ms distance is armed
    song.SetTempo(60);
    Run();
    auto r = out.Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].timeNs - r[0].timeNs, 500 * kMs);
    EXPECT_EQ(r[2].timeNs - r[1].timeNs, 1000 * kMs);
    EXPECT_EQ(r[3].timeNs - r[2].timeNs, 1000 * kMs);
}

TEST_F(PlaybackTest, StopKillsTheChainSilencesTheOutputAndARestartRunsOneChain) {
    Track(1).SetPlay();
    for (DWORD i = 0; i < 40; ++i)
        Add(1, i * 120, 0x90, 60, 100);
    const SongShape before = Shape(song);
    const std::int64_t t0 = Play();
    Run(t0 + 400 * kMs);
    const std::size_t sentBeforeStop = out.Count();
    EXPECT_GT(sentBeforeStop, 0u);
    // The ticker has posted beats and maybe a refill that are still waiting.
    sim.RunUntil(sim.NextDeadlineNs());
    song.Stop(&wnd, nullptr);
    EXPECT_EQ(sim.Pending(), 0) << "no expiry outlives the stop";
    EXPECT_EQ(out.ResetCount(), 1);
    EXPECT_EQ(Shape(song), before);
    EXPECT_EQ(TimerPeriodsOutstanding(), 0);
    const std::size_t beatsBefore = listener.beats.size();
    DispatchPostedMessages();
    EXPECT_EQ(listener.beats.size(), beatsBefore) << "messages of a stopped chain are dropped";

    out.Clear();
    Play();
    // A second start message (Play pressed twice) must not arm a second chain.
    PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
    Run();
    EXPECT_EQ(Only(out.Messages(), IsNoteOn).size(), 40u);
    EXPECT_EQ(Shape(song), before);
}

TEST_F(PlaybackTest, ARecordedSystemStopMessageIsPlayedAndDoesNotEndTheSong) {
    Track(1).SetPlay();
    Add(1, 0, 0xFC); // a MIDI Stop from an input device, not the end marker
    Add(1, 240, 0x90, 60, 100);
    Play();
    Run();
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0xFC, 0x643C90}));
}

TEST_F(PlaybackTest, AFailedStartLeavesTheSongAsItWas) {
    Add(1, 0, 0x90, 60, 100);
    const SongShape before = Shape(song);
    struct Refusing : IPlaybackOutput {
        BOOL StartPlayback(CTrackList&, const PlayRequest&, WORD, WORD, WORD) override {
            return FALSE;
        }
        void StopPlayback() override {}
        std::atomic<WORD>* GetTempoWord() override { return nullptr; }
    } refusing;
    EXPECT_FALSE(song.Play(&refusing, PlayRequest{.metronome = true}));
    EXPECT_EQ(Shape(song), before);
}

TEST_F(PlaybackTest, RefillRequestsComeEveryFiftyRecords) {
    Track(1).SetPlay();
    for (DWORD i = 0; i < 700; ++i)
        Add(1, i, 0x90, 60, BYTE(i % 2 ? 0 : 100));
    Play();
    // Before the first expiry the queue holds 600 records; after 50 handled, a refill tops it up.
    EXPECT_EQ(wnd.GetQueue()->dwCount.load(), 600u);
    EXPECT_EQ(DispatchPostedMessages(), 1); // the start message arms the first expiry
    std::size_t handled = 0;
    while (out.Count() < 49) {
        sim.RunUntil(sim.NextDeadlineNs());
        ASSERT_LT(++handled, 1000u);
    }
    // 49 notes plus the beat at tick 0 are 50 records: exactly one refill is waiting.
    EXPECT_EQ(out.Count(), 49u);
    EXPECT_EQ(wnd.GetQueue()->dwCount.load(), 550u);
    EXPECT_EQ(DispatchPostedMessages(), 2); // the first beat and the refill
    EXPECT_EQ(wnd.GetQueue()->dwCount.load(), 600u);
    Run();
    EXPECT_EQ(out.Count(), 700u);
}

TEST(PlaybackDevice, ABuiltInSynthesizerThatCannotBeHeardIsReportedWhenOpened) {
    const MidiPlatformOptions saved = GetMidiOptions();
    const struct {
        const char* driver;
        bool told;
    } cases[] = {{"no-such-driver", true}, {"none", false}};
    for (const auto& c : cases) {
        MidiPlatformOptions o = saved;
        o.alsa = o.jack = o.ownInputPort = false;
        o.audioDriver = c.driver;
        SetMidiOptions(o);
        ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
        CapturingReporter reporter;
        RecordingListener listener;
        CMidiOutWnd wnd;
        const EngineResult opened = wnd.Create(&listener, 0);
        EXPECT_TRUE(opened.Ok()) << "it still opens";
        EXPECT_EQ(opened.error, c.told ? EngineError::OutputSilent : EngineError::None) << c.driver;
        EXPECT_NE(ErrorText(opened).find(c.told ? "nothing will be heard" : ""), std::string::npos)
            << ErrorText(opened);
        EXPECT_TRUE(reporter.messages.empty()) << "told by the caller, not the window";
    }
    SetMidiOptions(saved);
    RescanMidiDevices();
}

// A device that went away since the list was taken: the window says why with the platform's
// text, and shows nothing itself; changing to it keeps no device open.
TEST(PlaybackDevice, ADeviceThatIsGoneIsToldWithThePlatformsText) {
    CapturingReporter reporter;
    RecordingListener listener;
    CMidiOutWnd wnd;
    const int gone = int(midiOutGetNumDevs()) + 5;
    const EngineResult opened = wnd.Create(&listener, gone);
    EXPECT_EQ(opened.error, EngineError::OutputDevice);
    char text[256] = {};
    midiOutGetErrorText(MMSYSERR_BADDEVICEID, text, sizeof text);
    EXPECT_EQ(ErrorText(opened), text);
    EXPECT_FALSE(ErrorText(opened).empty());
    EXPECT_EQ(wnd.GetDeviceHandle(), nullptr);
    ASSERT_TRUE(wnd.ChangeDevice(MIDI_MAPPER_DEVICE));
    EXPECT_EQ(wnd.ChangeDevice(gone).error, EngineError::OutputDevice);
    EXPECT_EQ(wnd.GetDeviceHandle(), nullptr);
    EXPECT_EQ(wnd.ChangeDevice(NO_DEVICE).error, EngineError::NoOutputDevice);
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(PlaybackTest, AnOutputThatGoesAwayStopsTheSongAndSaysSo) {
    Track(1).SetPlay();
    Track(2).SetPlay();
    for (DWORD i = 0; i < 16; ++i)
        Add(1, i * 120, 0x90, 60, BYTE(i % 2 ? 0 : 100));
    Add(2, 0, 0x90, 72, 100); // then held for ten beats: nothing is sent meanwhile
    Add(2, 4320, 0x80, 72, 0);
    const struct {
        const char* what;
        std::int64_t goneAtMs; // after the first expiry
    } cases[] = {{"found by the next message sent", 600}, {"found on the next beat", 4100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturingReporter reporter;
        CTestMidiOut port(sim.Clock());
        CMidiOutWnd wnd2;
        RecordingListener l;
        l.song = &song;
        l.wnd = &wnd2;
        ASSERT_TRUE(wnd2.CreateWithPort(&l, &port));
        ASSERT_TRUE(song.Play(&wnd2, PlayRequest{}));
        PostMessage(wnd2.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
        const std::int64_t t0 = sim.NowNs() + kMs;
        Run(t0 + c.goneAtMs * kMs);
        EXPECT_EQ(l.songStops, 0);
        port.Disconnect();                      // its server ended
        Run(t0 + c.goneAtMs * kMs + 500 * kMs); // within a beat
        EXPECT_EQ(l.songStops, 1);
        EXPECT_FALSE(wnd2.IsPlaying());
        EXPECT_EQ(sim.Pending(), 0) << "the chain ended";
        EXPECT_EQ(wnd2.GetDeviceError(), MIDIERR_NODEVICE);
        char text[256];
        midiOutGetErrorText(MIDIERR_NODEVICE, text, sizeof text);
        EXPECT_EQ(reporter.messages, std::vector<std::string>{text});
    }
}

// A dense song read by a UI thread that comes late to its mailbox: sixteen tracks with a
// message every tick, so 600 records last under 80 ms at tempo 120. Every message must go out,
// in order; when the UI is late by less than the queue holds, also on time.
TEST_F(PlaybackTest, ALateUiNeverEndsTheSongEarly) {
    constexpr std::int64_t kLate = 80 * kMs;
    struct Case {
        const char* what;
        BOOL recording;
        // The virtual time at which the UI next drains the mailbox.
        std::function<std::int64_t(std::int64_t now, std::int64_t nextExpiry)> nextRead;
        bool onTime;
    } cases[] = {
        {"UI reads every 80 ms", FALSE,
         [](std::int64_t now, std::int64_t) { return (now / kLate + 1) * kLate; }, true},
        {"UI stalls for two seconds", FALSE,
         [](std::int64_t now, std::int64_t next) {
             return now >= 1000 * kMs && now < 3000 * kMs ? 3000 * kMs : next;
         },
         false},
        {"recording while the UI stalls", TRUE,
         [](std::int64_t now, std::int64_t next) {
             return now >= 1000 * kMs && now < 3000 * kMs ? 3000 * kMs : next;
         },
         false},
    };
    for (WORD n = 1; n <= 16; ++n) {
        Track(n).SetPlay();
        for (DWORD t = 0; t < 1200; ++t)
            Add(n, t, t % 2 ? 0x80 : 0x90, BYTE(40 + n), t % 2 ? 0 : 100);
    }
    std::vector<DWORD> expected;
    for (DWORD t = 0; t < 1200; ++t)
        for (BYTE ch = 0; ch < 16; ++ch)
            expected.push_back(
                MakeShortMsg(BYTE((t % 2 ? 0x80 : 0x90) | ch), BYTE(41 + ch), t % 2 ? 0 : 100));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturingReporter reporter;
        CSimTimerService clock; // the cases start at virtual time 0 of their own
        CScopedTimerService own(clock);
        CTestMidiOut port(clock.Clock());
        CMidiOutWnd late;
        RecordingListener l;
        l.song = &song;
        l.wnd = &late;
        ASSERT_TRUE(late.CreateWithPort(&l, &port));
        ASSERT_TRUE(song.Play(&late, PlayRequest{.recording = c.recording != FALSE}));
        PostMessage(late.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
        DispatchPostedMessages();
        while (clock.Pending() > 0) {
            clock.RunUntil(c.nextRead(clock.NowNs(), clock.NextDeadlineNs()));
            DispatchPostedMessages();
        }
        DispatchPostedMessages();
        EXPECT_EQ(l.songStops, 1);
        EXPECT_FALSE(late.IsPlaying());

        const auto records = port.Records();
        std::vector<DWORD> sent;
        for (const auto& r : records)
            sent.push_back(r.msg);
        ASSERT_EQ(sent.size(), expected.size());
        EXPECT_EQ(sent, expected);
        if (c.onTime) {
            // Tick t at 120 bpm: t × 25 / 12 ms after the first expiry.
            for (std::size_t i = 0; i < records.size(); i += 16)
                ASSERT_EQ(records[i].timeNs, kMs + std::int64_t(i / 16) * 25 * kMs / 12) << i;
            EXPECT_TRUE(reporter.messages.empty());
        } else {
            EXPECT_EQ(reporter.messages,
                      std::vector<std::string>{"Playback fell behind: some notes were late."});
        }
    }
}

} // namespace
