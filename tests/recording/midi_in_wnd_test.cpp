// The MIDI input window with test inputs fed from their own threads, in simulated time:
// thru, the take, several devices at once, the thru channel and output hand-over, and whole
// recordings through the song's Play, StartRecording and Stop.
#include "platform/midi_devices.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "recording_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr std::int64_t kMs = 1000000;

struct StartCounter final : CMessageTarget {
    int starts = 0;
    void OnMessage(UINT message, WPARAM, LPARAM) override {
        starts += message == WM_PLAYBACK_START;
    }
};

struct QuietListener final : IPlaybackListener {
    void Beep() override {}
    void OnBeat(BOOL) override {}
    void StopTransport() override {}
};

// Only the test inputs are devices; real ports stay out of the way.
class TestDevices {
public:
    TestDevices() {
        MidiPlatformOptions options = GetMidiOptions();
        m_saved = options;
        options.alsa = options.jack = options.ownInputPort = false;
        SetMidiOptions(options);
        RescanMidiDevices();
    }
    ~TestDevices() {
        SetMidiOptions(m_saved);
        RescanMidiDevices();
    }

private:
    MidiPlatformOptions m_saved;
};

class MidiInTest : public ::testing::Test {
protected:
    MidiInTest() : scope(sim), out(sim.Clock()) {
        DispatchPostedMessages();
        RegisterTestMidiIn("test input A", &inA);
        RegisterTestMidiIn("test input B", &inB);
    }
    ~MidiInTest() override {
        wnd.reset();
        UnregisterTestMidiIn(&inA);
        UnregisterTestMidiIn(&inB);
        DispatchPostedMessages();
    }
    void Create() {
        wnd = std::make_unique<CMidiInWnd>();
        ASSERT_TRUE(wnd->Create(starts.GetSafeHwnd(), &out));
        ASSERT_EQ(wnd->GetOpenDeviceCount(), 2u);
    }
    void StartTake(WORD num = 4, WORD den = 4, WORD tempo = 120) {
        wnd->StartRecording(num, den, tempo, 1);
    }
    const CEventList& TakeList() const { return wnd->GetTake(); }
    std::vector<Ev> Take() const {
        std::vector<Ev> v;
        for (const CMidiEvent& e : TakeList())
            v.push_back({e.GetTime(), e.GetStatus(), e.GetData1()});
        return v;
    }

    TestDevices devices;
    CSimTimerService sim;
    CScopedTimerService scope;
    CTestMidiOut out;
    CTestMidiIn inA, inB;
    StartCounter starts;
    CapturedErrors errors;
    std::unique_ptr<CMidiInWnd> wnd;
};

TEST_F(MidiInTest, EchoesEveryDeviceOnTheThruChannel) {
    Create();
    inA.Send(0x403C90, 0);
    wnd->SetThruChannel(3);
    inB.Send(0x403E90, 0);
    inB.Send(0x0000F8, 0); // system message: unchanged
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x403C90, 0x403E92, 0x0000F8}));
    DispatchPostedMessages();
    EXPECT_TRUE(TakeList().IsEmpty());
}

TEST_F(MidiInTest, StartPostsThePlaybackStartAndCountsFromNow) {
    Create();
    sim.Advance(5000 * kMs);
    StartTake();
    EXPECT_EQ(wnd->GetStartTickCount(), 5000u);
    EXPECT_TRUE(wnd->IsRecording());
    EXPECT_EQ(wnd->GetRecordTrackNumber(), 1);
    DispatchPostedMessages();
    EXPECT_EQ(starts.starts, 1);
}

TEST_F(MidiInTest, TimeStampsBecomeTicksOfTheSongsMeter) {
    Create();
    StartTake(3, 4, 60);
    inA.Send(0x403C90, 1000);
    inA.Send(0x0000F8, 2000); // system messages are recorded too
    inA.Send(MIDI_ACTIVE_SENSING, 2500);
    DispatchPostedMessages();
    EXPECT_EQ(Take(), (std::vector<Ev>{{240, 0x90, 60}, {480, 0xF8, 0}}));
    for (const CMidiEvent& e : TakeList())
        EXPECT_EQ(e.GetTrack(), 1);
}

// A message played on the program's keyboard is stamped like the devices' input: played right
// after an input note whose announcement is still on its way, it lands on the same tick and
// after it, even when the recording began between two whole milliseconds.
TEST_F(MidiInTest, PlayedMessagesKeepTheirPlaceAmongTheInput) {
    Create();
    wnd->AddPlayedMessage(0x403C90);  // not recording: nothing
    sim.Advance(5000 * kMs + 600000); // 5000.6 ms
    StartTake();
    sim.Advance(99 * kMs + 700000); // 99.7 ms later
    inA.SendNow(0x403C90);
    EXPECT_EQ(wnd->GetRecordingTime(), 99u);
    wnd->AddPlayedMessage(0x403E90);
    sim.Advance(1 * kMs);
    inA.SendNow(0x004080);
    DispatchPostedMessages();
    // 99 ms at 120 beats per minute: 47.52 ticks; 100 ms: 48.
    EXPECT_EQ(Take(), (std::vector<Ev>{{47, 0x90, 60}, {47, 0x90, 62}, {48, 0x80, 64}}));
}

TEST_F(MidiInTest, InputBeforeTheStartIsNotRecorded) {
    Create();
    inA.Send(0x403C90, 100);
    DispatchPostedMessages();
    StartTake();
    DispatchPostedMessages();
    EXPECT_TRUE(TakeList().IsEmpty());
    wnd->StopRecording();
    inA.Send(0x403C90, 200); // after the stop: echoed only
    DispatchPostedMessages();
    EXPECT_TRUE(TakeList().IsEmpty());
    EXPECT_EQ(out.Count(), 2u);
}

TEST_F(MidiInTest, StopKeepsInputNotYetAnnounced) {
    Create();
    StartTake();
    inA.Send(0x403C90, 100);
    inB.Send(0x003C80, 200);
    wnd->StopRecording(); // the WM_USER is still in the mailbox
    EXPECT_EQ(Take(), (std::vector<Ev>{{48, 0x90, 60}, {96, 0x80, 60}}));
    EXPECT_FALSE(wnd->IsRecording());
    DispatchPostedMessages();
    EXPECT_EQ(TakeList().GetCount(), 2u);
}

TEST_F(MidiInTest, TwoDevicesPlayingAtOnceMakeOneTakeInTimeOrder) {
    Create();
    StartTake();
    constexpr DWORD kNotes = 1500; // each device's ring holds 2000
    auto play = [](CTestMidiIn* in, BYTE key, DWORD offsetMs) {
        for (DWORD i = 0; i < kNotes; ++i)
            in->Send(MakeShortMsg(0x90, key, 100), offsetMs + 10 * i);
    };
    std::thread a(play, &inA, 60, 0), b(play, &inB, 72, 5);
    // The UI thread reads while the devices play.
    for (int i = 0; i < 100; ++i)
        DispatchPostedMessages();
    a.join();
    b.join();
    DispatchPostedMessages();
    EXPECT_EQ(out.Count(), 2 * kNotes);
    ASSERT_EQ(TakeList().GetCount(), 2 * kNotes);
    DWORD fromA = 0, fromB = 0;
    const CMidiEvent* previous = nullptr;
    for (const CMidiEvent& e : TakeList()) {
        (e.GetData1() == 60 ? fromA : fromB)++;
        if (previous) {
            ASSERT_LE(previous->GetTime(), e.GetTime());
        }
        previous = &e;
    }
    EXPECT_EQ(fromA, kNotes);
    EXPECT_EQ(fromB, kNotes);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(MidiInTest, LateRecordOfAnotherDeviceStillLandsInOrder) {
    Create();
    StartTake();
    inA.Send(0x403C90, 1000);
    DispatchPostedMessages();
    inB.Send(0x403E90, 500); // played earlier, delivered later
    DispatchPostedMessages();
    EXPECT_EQ(Take(), (std::vector<Ev>{{240, 0x90, 62}, {480, 0x90, 60}}));
}

TEST_F(MidiInTest, FullBufferDropsAndTellsTheUserAtTheStop) {
    Create();
    StartTake();
    for (DWORD i = 0; i <= INPUT_RING_CAPACITY; ++i) // one more than fits, nothing read
        inA.Send(0x403C90, i);
    EXPECT_EQ(out.Count(), INPUT_RING_CAPACITY + 1);
    wnd->StopRecording();
    EXPECT_EQ(TakeList().GetCount(), INPUT_RING_CAPACITY);
    EXPECT_EQ(errors.texts,
              std::vector<std::string>{"Some MIDI input was lost: the input buffer was full."});
}

struct ObserverLog final : IInputObserver {
    std::vector<int> merged;
    std::vector<DWORD> input;
    void TakeMerged(WORD track) override { merged.push_back(track); }
    void InputMessage(DWORD message) override { input.push_back(message); }
};

TEST_F(MidiInTest, ThruChannelRemapsEveryDevice) {
    Create();
    inA.Send(0x403C95, 0);
    wnd->SetThruChannel(3);
    inA.Send(0x403C95, 0);
    wnd->SetThruChannel(16);
    inB.Send(0x403C95, 0);
    wnd->SetThruChannel(127);
    inB.Send(0x403C95, 0);
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x403C90, 0x403C92, 0x403C9F, 0x403C95}));
}

TEST_F(MidiInTest, MonitoringShowsInputWithoutRecordingIt) {
    Create();
    ObserverLog log;
    wnd->SetObserver(&log);
    inA.Send(0x403C90, 0); // before monitoring: echoed only
    wnd->SetMonitoring(true);
    inA.Send(0x403C90, 1);
    inB.Send(0x003C90, 2);
    DispatchPostedMessages();
    EXPECT_EQ(log.input, (std::vector<DWORD>{0x403C90, 0x003C90}));
    EXPECT_FALSE(wnd->IsRecording());
    wnd->SetMonitoring(false);
    inA.Send(0x403C90, 3);
    DispatchPostedMessages();
    EXPECT_EQ(log.input.size(), 2u);
    wnd->SetObserver(nullptr);
}

TEST_F(MidiInTest, ThruFollowsANewOutputAndNeverTouchesTheOldOne) {
    Create();
    auto second = std::make_unique<CTestMidiOut>(sim.Clock());
    std::atomic<bool> playing{true};
    std::atomic<DWORD> sent{0};
    std::thread device([&] {
        for (DWORD i = 0; playing.load(); ++i) {
            inA.Send(0x403C90, i);
            sent.fetch_add(1);
        }
    });
    while (sent.load() < 100)
        std::this_thread::yield();
    wnd->SetThruDevice(second.get());
    const std::size_t onOld = out.Count();
    const DWORD before = sent.load();
    while (sent.load() < before + 100)
        std::this_thread::yield();
    EXPECT_EQ(out.Count(), onOld); // nothing reached the old output after the hand-over
    wnd->SetThruDevice(nullptr);
    const std::size_t onSecond = second->Count();
    EXPECT_GE(onSecond, 100u);
    second.reset(); // closed: the callbacks must not use it any more
    const DWORD later = sent.load();
    while (sent.load() < later + 100)
        std::this_thread::yield();
    playing = false;
    device.join();
    EXPECT_EQ(out.Count(), onOld);
    EXPECT_EQ(wnd->GetThruDevice(), nullptr);
}

TEST_F(MidiInTest, ChangingTheOutputDeviceMovesTheThru) {
    CTestMidiOut first(sim.Clock()), second(sim.Clock());
    RegisterTestMidiOut("recording test out 1", &first);
    RegisterTestMidiOut("recording test out 2", &second);
    const auto one = FindMidiOutDevice("recording test out 1");
    const auto two = FindMidiOutDevice("recording test out 2");
    ASSERT_TRUE(one && two);
    {
        QuietListener listener;
        CMidiOutWnd outWnd;
        ASSERT_TRUE(outWnd.Create(&listener, int(*one)));
        wnd = std::make_unique<CMidiInWnd>();
        ASSERT_TRUE(wnd->Create(starts.GetSafeHwnd(), outWnd.GetDeviceHandle()));
        outWnd.SetThruReceiver(wnd.get());
        inA.Send(0x403C90, 0);
        ASSERT_TRUE(outWnd.ChangeDevice(int(*two)));
        inB.Send(0x403E90, 0);
        // (Closing and resetting a device sends its own controller messages.)
        auto notesOf = [](const CTestMidiOut& out) {
            std::vector<DWORD> notes;
            for (DWORD m : out.Messages()) {
                if ((m & 0xF0) == 0x90)
                    notes.push_back(m);
            }
            return notes;
        };
        EXPECT_EQ(notesOf(first), std::vector<DWORD>{0x403C90});
        EXPECT_EQ(notesOf(second), std::vector<DWORD>{0x403E90});
        EXPECT_EQ(wnd->GetThruDevice(), outWnd.GetDeviceHandle());
        outWnd.ChangeDevice(NO_DEVICE); // no output: no thru either
        EXPECT_EQ(wnd->GetThruDevice(), nullptr);
        inA.Send(0x403C90, 0);
        EXPECT_EQ(notesOf(second).size(), 1u);
        wnd.reset();
    }
    UnregisterTestMidiOut(&first);
    UnregisterTestMidiOut(&second);
}

TEST_F(MidiInTest, ADeviceThatCannotOpenLeavesTheOthersWorking) {
    HMIDIIN busy = nullptr; // another program holds input A
    ASSERT_EQ(midiInOpen(&busy, *FindMidiInDevice("test input A"), nullptr, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    CMidiInWnd partial;
    // Nothing to tell: the busy device is left out, the other one works.
    EXPECT_FALSE(partial.Create(starts.GetSafeHwnd(), &out).HasMessage());
    EXPECT_EQ(partial.GetOpenDeviceCount(), 1u);
    inB.Send(0x403C90, 0);
    EXPECT_EQ(out.Messages(), std::vector<DWORD>{0x403C90});
    EXPECT_TRUE(errors.texts.empty());
    midiInClose(busy);
}

// Ports plugged in or taken away while the program runs: a take records from the devices there
// when it starts.
TEST_F(MidiInTest, RecordingStartOpensDevicesThatCameAndClosesThoseGone) {
    Create();
    CTestMidiIn inC;
    ASSERT_EQ(RegisterTestMidiIn("test input C", &inC), MMSYSERR_NOERROR);
    ASSERT_EQ(UnregisterTestMidiIn(&inA), MMSYSERR_NOERROR);
    StartTake(4, 4, 60);
    EXPECT_EQ(wnd->GetOpenDeviceCount(), 2u);
    inA.Send(0x403090, 500); // closed: goes nowhere
    inB.Send(0x403C90, 1000);
    inC.Send(0x403E90, 2000);
    DispatchPostedMessages();
    EXPECT_EQ(Take(), (std::vector<Ev>{{240, 0x90, 60}, {480, 0x90, 62}}));
    EXPECT_EQ(out.Messages(), (std::vector<DWORD>{0x403C90, 0x403E90}));
    wnd->StopRecording();
    // Unchanged devices stay open across takes; the slot of the one gone was taken again.
    StartTake();
    EXPECT_EQ(wnd->GetOpenDeviceCount(), 2u);
    wnd->StopRecording();
    wnd.reset();
    EXPECT_EQ(UnregisterTestMidiIn(&inC), MMSYSERR_NOERROR);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(MidiInTest, WithoutInputDevicesCreateFailsSilently) {
    UnregisterTestMidiIn(&inA);
    UnregisterTestMidiIn(&inB);
    CMidiInWnd none;
    EXPECT_FALSE(none.Create(starts.GetSafeHwnd(), &out).HasMessage());
    EXPECT_EQ(none.GetOpenDeviceCount(), 0u);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(MidiInTest, RecordingWithoutInputDevicesSaysSoOnce) {
    UnregisterTestMidiIn(&inA);
    UnregisterTestMidiIn(&inB);
    CMidiInWnd none;
    none.Create(starts.GetSafeHwnd(), &out);
    std::vector<EngineError> told;
    for (int take = 0; take < 3; ++take) {
        const EngineResult r = none.StartRecording(4, 4, 120, 1);
        EXPECT_TRUE(r.Ok());
        told.push_back(r.error);
        EXPECT_TRUE(none.IsRecording()) << "the on-screen keyboard still records";
        none.StopRecording();
    }
    EXPECT_EQ(told, (std::vector<EngineError>{EngineError::NoInputDevice, EngineError::None,
                                              EngineError::None}));
    EXPECT_TRUE(errors.texts.empty());
    // Asked before the start, the warning comes from there and the start adds nothing.
    CMidiInWnd fresh;
    fresh.Create(starts.GetSafeHwnd(), &out);
    EXPECT_EQ(fresh.PrepareRecording().error, EngineError::NoInputDevice);
    EXPECT_EQ(fresh.StartRecording(4, 4, 120, 1).error, EngineError::None);
    fresh.StopRecording();
}

// Whole recordings: the song plays (metronome only) while the test inputs play into the
// record track; Stop merges the take.
class SongRecordingTest : public MidiInTest {
protected:
    SongRecordingTest() {
        song.InitNew();
        EXPECT_TRUE(outWnd.CreateWithPort(&listener, &out));
        Create();
    }
    ~SongRecordingTest() override {
        if (outWnd.IsPlaying())
            song.Stop(&outWnd, wnd.get());
    }
    void Record(DWORD startTick) {
        const WORD m = song.GetMeasureTicks();
        ASSERT_TRUE(song.Play(&outWnd, PlayRequest{.start = startTick, .recording = true}));
        song.StartRecording(wnd.get(), WORD(startTick / m + 1), startTick);
    }
    // Runs the playback in virtual time up to `ms` after the start, reading input as it comes.
    void RunFor(std::int64_t ms) {
        const std::int64_t until = sim.NowNs() + ms * kMs;
        for (;;) {
            DispatchPostedMessages();
            const std::int64_t next = sim.NextDeadlineNs();
            if (next < 0 || next > until)
                break;
            sim.RunUntil(next);
        }
        sim.RunUntil(until);
        DispatchPostedMessages();
    }
    CSong song;
    QuietListener listener;
    CMidiOutWnd outWnd;
};

TEST_F(SongRecordingTest, RecordingStartedMidMeasureLandsWherePlayed) {
    CTrack& t1 = *song.GetTrack(1);
    t1.GetEventList().InsertSorted(NoteOn(3840, 50)); // measure 5, before the start
    t1.GetEventList().InsertSorted(NoteOff(4000, 50));
    t1.GetEventList().InsertSorted(NoteOn(6000, 52)); // after the take
    t1.GetEventList().InsertSorted(NoteOff(6100, 52));
    t1.ClearPlay();
    Record(4320); // measure 5, beat 3
    RunFor(100);
    inA.Send(0x403C90, 1000);
    inB.Send(0x0007B1, 1250); // another device, other channel: stored as received
    inA.Send(0x003C80, 1500);
    RunFor(2000);
    song.Stop(&outWnd, wnd.get());
    EXPECT_FALSE(wnd->IsRecording());
    EXPECT_EQ(Events(t1), (std::vector<Ev>{{3840, 0x90, 50},
                                           {4000, 0x80, 50},
                                           {4800, 0x90, 60},
                                           {4920, 0xB1, 7},
                                           {5040, 0x80, 60},
                                           {6000, 0x90, 52},
                                           {6100, 0x80, 52}}));
    EXPECT_TRUE(t1.GetPlay());
    EXPECT_EQ(song.GetTrackList().GetCount(), 99u); // metronome track gone
    EXPECT_TRUE(song.IsChanged());
}

TEST_F(SongRecordingTest, ATempoChangedWhileRecordingTimesWhatIsPlayedAfterIt) {
    Record(0); // 4/4 at 120: 480 ticks a second
    RunFor(1000);
    song.SetTempo(60);        // the arrows, a second in: 240 ticks a second from now on
    inA.Send(0x403C90, 500);  // played before the change, read after it
    inA.Send(0x403E90, 1500); // half a second after the change
    inA.Send(0x404090, 2000);
    RunFor(1000);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)),
              (std::vector<Ev>{{240, 0x90, 60}, {600, 0x90, 62}, {720, 0x90, 64}}));
    EXPECT_EQ(song.GetTempo(), 60);
}

// Through an output heard a look-ahead after the playback's clock (a JACK port placing messages
// at their frames), the player plays along that much late: the take is moved back by it.
TEST_F(SongRecordingTest, WhatIsPlayedAlongAnOutputHeardLateLandsWhereItWasHeard) {
    out.SetLookAhead(8 * kMs);
    Record(0); // 4/4 at 120: 480 ticks a second
    RunFor(100);
    inA.Send(0x403C90, 5);    // before anything could be heard: at the start
    inA.Send(0x403E90, 1008); // one second of the song, as heard
    RunFor(1000);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)), (std::vector<Ev>{{0, 0x90, 60}, {480, 0x90, 62}}));
}

// The playback keeps to an output that plays by a clock of its own (here 1/1200 fast); so does
// the take, or what is played along would drift off the beat it was played to.
TEST_F(SongRecordingTest, ATakeCountsOnTheOutputsClockAsThePlaybackDoes) {
    out.SetClockRatio(1201, 1200);
    Record(0);
    RunFor(100);
    inA.Send(0x403C90, 10001); // 10.001 s on the system clock, 10.0093 s on the output's
    RunFor(10100);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)), (std::vector<Ev>{{4804, 0x90, 60}}));
}

// A song with tempo events: stamps become ticks along its tempo map from where the take began.
CMidiEvent TempoEvent(DWORD time, DWORD us, BYTE track) {
    const BYTE b[3] = {BYTE(us >> 16), BYTE(us >> 8), BYTE(us)};
    return CMidiEvent::MakeMeta(time, META_TEMPO, b, track);
}

class TempoMapRecordingTest : public SongRecordingTest {
protected:
    TempoMapRecordingTest() {
        // 120 to tick 960, 60 to 1200 (a change in a track counts too), then 80.
        song.GetConductor().AddTail(TempoEvent(0, 500000, 0));
        song.GetConductor().AddTail(TempoEvent(960, 1000000, 0));
        song.GetTrack(2)->GetEventList().InsertSorted(TempoEvent(1200, 750000, 2));
        song.SetFileTempo(500000);
    }
};

TEST_F(TempoMapRecordingTest, ATakeAcrossTempoChangesLandsWhereItSounded) {
    Record(480);              // beat 3: one second into the song
    inA.Send(0x403C90, 500);  // 1.5 s: tick 720
    inA.Send(0x403E90, 1000); // 2 s: the change at 960
    inA.Send(0x404090, 1500); // half a second at 60: 960 + 120
    inA.Send(0x404190, 2000); // 3 s: the change at 1200
    inA.Send(0x404390, 2375); // 0.375 s at 80: 1200 + 120
    RunFor(3000);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)), (std::vector<Ev>{{720, 0x90, 60},
                                                          {960, 0x90, 62},
                                                          {1080, 0x90, 64},
                                                          {1200, 0x90, 65},
                                                          {1320, 0x90, 67}}));
}

TEST_F(TempoMapRecordingTest, ATempoChangedWhileRecordingScalesTheMap) {
    Record(0);
    RunFor(2000);
    song.SetTempo(240);       // at tick 960: every tempo twice as fast from now on
    inA.Send(0x403C90, 1500); // played before the change: 120 at 120
    inA.Send(0x403E90, 2250); // 0.25 s at twice 60: 960 + 120
    inA.Send(0x404090, 2750); // 0.5 s in: the change at 1200, then 0.25 s at twice 80: + 160
    RunFor(1000);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)),
              (std::vector<Ev>{{720, 0x90, 60}, {1080, 0x90, 62}, {1360, 0x90, 64}}));
}

TEST_F(SongRecordingTest, LongTakeKeepsItsTimes) {
    Record(0);
    // Past the point where a 32-bit product of (960 / 4) × 120 × ms wraps.
    const DWORD ms = 10 * 60 * 1000;
    inA.Send(0x403C90, ms);
    RunFor(100);
    song.Stop(&outWnd, wnd.get());
    EXPECT_EQ(Events(*song.GetTrack(1)), (std::vector<Ev>{{288000, 0x90, 60}}));
}

TEST_F(SongRecordingTest, NoRecordTrackRecordsNothing) {
    song.GetTrack(1)->ClearRecord();
    ASSERT_TRUE(song.Play(&outWnd, PlayRequest{.recording = true}));
    EXPECT_EQ(song.StartRecording(wnd.get(), 1, 0).error, EngineError::NoRecordTrack);
    EXPECT_TRUE(errors.texts.empty());
    EXPECT_FALSE(wnd->IsRecording());
    inA.Send(0x403C90, 10);
    RunFor(10);
    song.Stop(&outWnd, wnd.get());
    for (WORD n = 1; n <= 99; ++n)
        EXPECT_EQ(song.GetTrack(n)->GetEventCount(), 0u);
}

} // namespace
