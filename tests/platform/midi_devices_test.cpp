/*
 * Exercises the MIDI device layer through its Windows-style API with only the built-in synthesizer
 * and registered test devices present, so device numbers are the same on every run. Each fixture
 * test registers a test output and a test input, opens them by the number found from their names,
 * and checks what the test devices record or report. It covers numbering and rescans, handle
 * lifetime, reset output, close and stop waiting for threads still inside a call, and input
 * delivery with its time stamps. Error texts and argument checks are covered as well.
 */
#include "platform/midi_devices.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "platform/sim_timer.h"
#include "platform/test/test_backends.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Only the built-in synthesizer (silent) and the test devices: the same numbers on any machine.
class MidiDevices : public ::testing::Test {
protected:
    // Every fixture test starts from the same device set. A failure here ends the test before it
    // can use registrations it depends on.
    void SetUp() override {
        ASSERT_EQ(UseTestMidiBackends(false), MMSYSERR_NOERROR);
        ASSERT_EQ(RegisterTestMidiOut("Test Out", &m_out), MMSYSERR_NOERROR);
        ASSERT_EQ(RegisterTestMidiIn("Test In", &m_in), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        EXPECT_EQ(UnregisterTestMidiOut(&m_out), MMSYSERR_NOERROR);
        EXPECT_EQ(UnregisterTestMidiIn(&m_in), MMSYSERR_NOERROR);
    }
    // Dereferences without a check, so this is valid only while the named device is registered,
    // which SetUp ensures.
    UINT OutId() { return *FindMidiOutDevice("Test Out"); }
    UINT InId() { return *FindMidiInDevice("Test In"); }

    CTestMidiOut m_out{SteadyClock::Instance(), 4096};
    CTestMidiIn m_in;
};

TEST_F(MidiDevices, NumbersNamesAndTheMapper) {
    // Two outputs are counted: the synthesizer at 0 and the test output at 1. The mapper is
    // reached through MIDI_MAPPER and is not counted, yet the listing puts it first, which gives
    // three entries.
    ASSERT_EQ(midiOutGetNumDevs(), 2u);
    MIDIOUTCAPS caps{};
    ASSERT_EQ(midiOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Built-in Synthesizer");
    ASSERT_EQ(midiOutGetDevCaps(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "MIDI Mapper");
    ASSERT_EQ(midiOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Test Out");
    EXPECT_EQ(midiOutGetDevCaps(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    // A size of 4 is smaller than the caps structure, so the call is refused.
    EXPECT_EQ(midiOutGetDevCaps(0, &caps, 4), MMSYSERR_INVALPARAM);

    EXPECT_EQ(FindMidiOutDevice("MIDI Mapper"), MIDI_MAPPER);
    EXPECT_EQ(FindMidiOutDevice("Test Out"), 1u);
    // Lookups match device names only, so a name that no device carries gives an empty optional.
    EXPECT_FALSE(FindMidiOutDevice("default").has_value());
    const auto list = ListMidiOutDevices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].backend, "mapper");
    EXPECT_EQ(list[1].backend, "fluidsynth");
    EXPECT_EQ(list[2].backend, "test");

    // No ALSA or JACK: the test input is the only input.
    EXPECT_EQ(midiInGetNumDevs(), 1u);
    MIDIINCAPS icaps{};
    ASSERT_EQ(midiInGetDevCaps(0, &icaps, sizeof icaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(icaps.szPname, "Test In");
}

TEST_F(MidiDevices, OpenSendCloseAndStaleHandles) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_NE(h, nullptr);
    HMIDIOUT second = nullptr;
    // An open output is exclusive, and the failed open leaves the out handle null.
    EXPECT_EQ(midiOutOpen(&second, OutId(), 0, 0, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);

    // MakeShortMsg packs status, first and second data bytes from the low byte up. 0x90, 60 (0x3C)
    // and 100 (0x64) give 0x643C90, and a message with no second byte gives 0x05C3.
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0x90, 60, 100)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0xC3, 5)), MMSYSERR_NOERROR);
    EXPECT_EQ(m_out.Messages(), (std::vector<DWORD>{0x643C90, 0x05C3}));
    // A busy port's answer passes through unchanged.
    m_out.FailNext(1);
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0x80, 60)), MIDIERR_NOTREADY);

    ASSERT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // MIDI thru may still hold the closed handle: rejected, not followed.
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0x90, 61, 1)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_INVALHANDLE);
    // Only the two messages sent before the failure were recorded. The refused one and the ones
    // after close never reached the device.
    EXPECT_EQ(m_out.Count(), 2u);
    EXPECT_EQ(midiOutShortMsg(nullptr, 0x90), MMSYSERR_INVALHANDLE);

    // Free again.
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// Devices come and go between scans; what is open stays open and usable, and is still taken
// after the numbers moved.
TEST_F(MidiDevices, ScansFollowDevicesThatComeAndGoWhileOthersAreOpen) {
    CTestMidiOut early{SteadyClock::Instance(), 16};
    ASSERT_EQ(RegisterTestMidiOut("Early Out", &early), MMSYSERR_NOERROR);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    HMIDIIN hi = nullptr;
    ASSERT_EQ(midiInOpen(&hi, InId(), nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    // A device appears and one before the open one goes away: numbers move.
    CTestMidiOut late{SteadyClock::Instance(), 16};
    CTestMidiIn lateIn;
    ASSERT_EQ(RegisterTestMidiOut("Late Out", &late), MMSYSERR_NOERROR);
    ASSERT_EQ(RegisterTestMidiIn("Late In", &lateIn), MMSYSERR_NOERROR);
    ASSERT_EQ(UnregisterTestMidiOut(&early), MMSYSERR_NOERROR);
    // After the rescan the open test output keeps number 1, Late Out takes 2, and Late In follows
    // Test In at 1.
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    EXPECT_EQ(OutId(), 1u);
    EXPECT_EQ(FindMidiOutDevice("Late Out"), 2u);
    EXPECT_FALSE(FindMidiOutDevice("Early Out").has_value());
    EXPECT_EQ(FindMidiInDevice("Late In"), 1u);
    EXPECT_EQ(midiOutGetNumDevs(), 3u);

    // The open output still sends, and is still taken under its new number.
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0x90, 60, 1)), MMSYSERR_NOERROR);
    // The count is 1 because the test output received nothing earlier in this test.
    EXPECT_EQ(m_out.Count(), 1u);
    HMIDIOUT second = nullptr;
    EXPECT_EQ(midiOutOpen(&second, OutId(), 0, 0, 0), MMSYSERR_ALLOCATED);
    HMIDIIN secondIn = nullptr;
    EXPECT_EQ(midiInOpen(&secondIn, InId(), nullptr, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // The device that took the old number is free.
    ASSERT_EQ(midiOutOpen(&second, *FindMidiOutDevice("Late Out"), 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(second, MakeShortMsg(0x90, 61, 1)), MMSYSERR_NOERROR);
    EXPECT_EQ(late.Count(), 1u);
    // A device that goes away while open leaves the list; its handle closes as usual.
    EXPECT_EQ(UnregisterTestMidiOut(&late), MMSYSERR_NOERROR);
    EXPECT_EQ(UnregisterTestMidiIn(&lateIn), MMSYSERR_NOERROR);
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    // Only the synthesizer and the test output are counted now, even though second is still open
    // on the removed device until the next line.
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
    EXPECT_EQ(midiOutClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(hi), MMSYSERR_NOERROR);
    // Once every handle is closed, the test output opens again under the same number.
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(MidiDevices, OpenRejectsBadArguments) {
    // h starts out non-null so the test can see that a failed open writes null into it.
    HMIDIOUT h = reinterpret_cast<HMIDIOUT>(1);
    EXPECT_EQ(midiOutOpen(&h, 99, 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(h, nullptr);
    // The device number is valid here, so the refusal comes from 1234 alone, which is not an
    // accepted flag.
    EXPECT_EQ(midiOutOpen(&h, OutId(), 1234, 0, 0), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(nullptr, OutId(), 0, 0, 0), MMSYSERR_INVALPARAM);
}

TEST_F(MidiDevices, ResetEndsExactlyTheSoundingNotesAndResetsControllers) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    // Two of the four notes are released before the reset: by a note off on channel 0, and by a
    // note on with velocity 0 on channel 3. That leaves channel 9 note 36 and channel 1 note 70
    // sounding.
    const DWORD played[] = {
        MakeShortMsg(0x90, 60, 100), // ends below with a note off
        MakeShortMsg(0x99, 36, 90),  // still sounding
        MakeShortMsg(0x93, 64, 80),  // ended by a note on with velocity 0
        MakeShortMsg(0x91, 70, 1),   // still sounding
        MakeShortMsg(0x80, 60, 0),   MakeShortMsg(0x93, 64, 0),
    };
    for (DWORD m : played)
        midiOutShortMsg(h, m);
    // Clearing first means the log holds only what the reset itself sends.
    m_out.Clear();
    ASSERT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    const std::vector<DWORD> sent = m_out.Messages();
    std::set<DWORD> noteOffs;
    int controllerResets[16] = {};
    // Masking with 0xFFFF keeps status and note but drops velocity, so any release velocity
    // matches. 0x2489 is a note off on channel 9 for note 0x24 (36), and 0x4681 is one on channel
    // 1 for note 0x46 (70).
    for (DWORD m : sent) {
        if ((m & 0xF0) == 0x80)
            noteOffs.insert(m & 0xFFFF);
        else if ((m & 0xF0) == 0xB0)
            ++controllerResets[m & 0x0F];
    }
    EXPECT_EQ(noteOffs, (std::set<DWORD>{0x2489, 0x4681}));
    // Each channel gets exactly three controller messages. The exact match on the whole message
    // means each carries controller 0x40, 0x7B or 0x79 with a value of 0.
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(controllerResets[ch], 3) << ch;
        for (DWORD cc : {0x40u, 0x7Bu, 0x79u})
            EXPECT_NE(std::find(sent.begin(), sent.end(), DWORD(0xB0 | ch) | (cc << 8)),
                      sent.end());
    }
    // The reset also reaches the test device's own reset, exactly once.
    EXPECT_EQ(m_out.ResetCount(), 1);
    // Nothing is left sounding: a second reset sends no note offs.
    m_out.Clear();
    midiOutReset(h);
    for (DWORD m : m_out.Messages())
        EXPECT_NE(m & 0xF0, 0x80u);
    midiOutClose(h);
}

TEST_F(MidiDevices, CloseWaitsForSendersAndNothingArrivesAfterIt) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, OutId(), 0, 0, 0), MMSYSERR_NOERROR);
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            while (!stop.load())
                midiOutShortMsg(h, MakeShortMsg(0xB0, 7, 100));
        });
    // The short sleep lets the senders get going, so close races with sends already in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // Count plus Dropped covers every send that reached the device. That sum must not grow after
    // close returns, so close waits for senders already inside a call and shuts out later ones.
    const std::size_t atClose = m_out.Count() + m_out.Dropped();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_out.Count() + m_out.Dropped(), atClose);
    stop = true;
    for (auto& s : senders)
        s.join();
}

TEST_F(MidiDevices, MapperReachesTheBuiltInSynthesizer) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, MIDI_MAPPER, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, MakeShortMsg(0x90, 60, 100)), MMSYSERR_NOERROR);
    // Opening the mapper holds the built-in synthesizer at number 0, so opening the synthesizer
    // directly is refused.
    HMIDIOUT synth = nullptr;
    EXPECT_EQ(midiOutOpen(&synth, 0, 0, 0, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST(MidiErrorTexts, EveryCodeHasItsOwnEnglishText) {
    const UINT codes[] = {MMSYSERR_ERROR,       MMSYSERR_BADDEVICEID, MMSYSERR_ALLOCATED,
                          MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,
                          MMSYSERR_INVALPARAM,  MMSYSERR_INVALFLAG,   MIDIERR_NOTREADY,
                          MIDIERR_NODEVICE};
    // The set catches two codes that share one text, because its size must equal the number of
    // codes.
    std::set<std::string> texts;
    for (UINT c : codes) {
        char text[256];
        ASSERT_EQ(midiOutGetErrorText(c, text, sizeof text), MMSYSERR_NOERROR);
        EXPECT_GT(std::strlen(text), 10u) << c;
        texts.insert(text);
        char same[256];
        midiInGetErrorText(c, same, sizeof same);
        EXPECT_STREQ(text, same);
    }
    EXPECT_EQ(texts.size(), std::size(codes));
    // An unknown code still gets a text, cut to fit: 8 bytes hold 7 characters plus the
    // terminator.
    char small[8];
    ASSERT_EQ(midiOutGetErrorText(12345, small, sizeof small), MMSYSERR_NOERROR);
    EXPECT_EQ(std::strlen(small), 7u);
    // A buffer of size zero, or a null buffer, is refused.
    EXPECT_EQ(midiOutGetErrorText(MMSYSERR_ERROR, small, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutGetErrorText(MMSYSERR_ERROR, nullptr, 8), MMSYSERR_INVALPARAM);
}

// ---- input ----

struct InputLog {
    struct Call {
        HMIDIIN h;
        UINT msg;
        DWORD_PTR instance, p1, p2;
    };
    // Callbacks in the order they arrived, open and close notices included.
    std::vector<Call> calls;
};

// The instance value given to midiInOpen comes back as instance. Here it is the address of an
// InputLog, so it must point to a live log whenever a callback can arrive.
void InputCallback(HMIDIIN h, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* log = reinterpret_cast<InputLog*>(instance);
    log->calls.push_back({h, msg, instance, p1, p2});
}

TEST_F(MidiDevices, InputDeliversOnlyBetweenStartAndStop) {
    InputLog log;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, InId(), InputCallback, DWORD_PTR(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // MIM_OPEN is delivered during midiInOpen itself, with the new handle, before any start.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].msg, MIM_OPEN);
    EXPECT_EQ(log.calls[0].h, h);

    m_in.Send(0x403C90, 1); // not started yet: dropped
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    // The second argument of Send comes back as the callback's p2.
    m_in.Send(0x403C90, 7);
    m_in.Send(0x003C80, 9);
    ASSERT_EQ(midiInStop(h), MMSYSERR_NOERROR);
    m_in.Send(0x403E90, 11); // stopped: dropped
    // Of the four sends, only the two between start and stop arrive, so the log holds the open
    // notice plus two data calls.
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[1].msg, MIM_DATA);
    EXPECT_EQ(log.calls[1].p1, 0x403C90u);
    EXPECT_EQ(log.calls[1].p2, 7u);
    EXPECT_EQ(log.calls[1].instance, DWORD_PTR(&log));
    EXPECT_EQ(log.calls[2].p1, 0x003C80u);

    HMIDIIN twice = nullptr;
    EXPECT_EQ(midiInOpen(&twice, InId(), InputCallback, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    ASSERT_EQ(midiInReset(h), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
    // The close notice is the last callback, and the test device reports itself closed too.
    EXPECT_EQ(log.calls.back().msg, MIM_CLOSE);
    EXPECT_FALSE(m_in.IsOpen());
    // After close, the handle is refused by every input operation.
    for (auto op : {midiInStart, midiInStop, midiInReset, midiInClose})
        EXPECT_EQ(op(h), MMSYSERR_INVALHANDLE);
}

TEST_F(MidiDevices, InputTimeStampsCountFromTheLatestStart) {
    CSimTimerService sim(1000 * 1000000LL);
    CScopedTimerService scope(sim);
    InputLog log;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, InId(), InputCallback, DWORD_PTR(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    midiInStart(h);
    sim.Advance(250 * 1000000LL);
    // SendNow stamps from the current clock. 250 * 1000000 clock units after start gives p2 = 250,
    // so one stamp unit is a million clock units.
    m_in.SendNow(0x90);
    midiInStop(h);
    sim.Advance(1000 * 1000000LL);
    midiInStart(h); // restarting sets the clock back to 0
    sim.Advance(40 * 1000000LL);
    // Time spent stopped is not counted: the stamp is 40, not 1040 or 1290.
    m_in.SendNow(0x80);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[1].p2, 250u);
    EXPECT_EQ(log.calls[2].p2, 40u);
    midiInClose(h);
}

struct SlowCallback {
    std::atomic<bool> entered{false}, finished{false};
    // Open and close notices are ignored, so only a data message sets entered. The sleep keeps the
    // callback running long enough for stop to be called while it is still inside.
    static void Cb(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        if (msg != MIM_DATA)
            return;
        auto* s = reinterpret_cast<SlowCallback*>(instance);
        s->entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->finished = true;
    }
};

TEST_F(MidiDevices, StopWaitsForACallbackInProgress) {
    SlowCallback slow;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, InId(), SlowCallback::Cb, DWORD_PTR(&slow), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    midiInStart(h);
    std::thread device([&] { m_in.Send(0x90, 1); });
    while (!slow.entered.load())
        std::this_thread::yield();
    // The device thread is known to be inside the callback at this point, so finished being true
    // once stop returns shows that stop waited for it.
    ASSERT_EQ(midiInStop(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(slow.finished.load());
    device.join();
    midiInClose(h);
}

TEST_F(MidiDevices, InputOpenChecksItsFlags) {
    HMIDIIN h = nullptr;
    // Asking for a function callback without giving one is a flag error, not a parameter error.
    EXPECT_EQ(midiInOpen(&h, InId(), nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiInOpen(&h, InId(), InputCallback, 0, 0x12345), MMSYSERR_INVALFLAG);
    // No input has number 7.
    EXPECT_EQ(midiInOpen(&h, 7, InputCallback, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInOpen(nullptr, InId(), InputCallback, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALPARAM);
    // Without a callback the device opens and delivers to nobody.
    ASSERT_EQ(midiInOpen(&h, InId(), nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    midiInStart(h);
    // With no callback, the message has nowhere to go, and close still succeeds.
    m_in.Send(0x90, 0);
    EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

} // namespace
