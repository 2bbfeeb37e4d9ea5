// Long messages through a real JACK output port (the dummy-driver server the test run starts):
// a client of the test's own records every event that reaches its input port, whatever its
// length, so the test sees system-exclusive messages arrive whole and in order with the short
// ones.
#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_devices.h"
#include "platform/midi_out.h"
#include "platform/test/jack_witness.h"
#include "platform/test/test_backends.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Records each event's bytes into storage allocated up front; the test reads them once the
// expected number has arrived (published by the release store of the count).
class CSysExWitness {
public:
    static constexpr std::size_t kBytes = 1 << 20;
    static constexpr std::size_t kEvents = 4096;

    bool Open() {
        if (!m_jack.Open("cantorix-sysex-witness"))
            return false;
        m_in = m_jack.AddPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        m_audio = m_jack.AddPort("audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        return m_in && m_audio && m_jack.Activate(&CSysExWitness::Process, this);
    }
    std::string PortName(const std::string& port) const { return m_jack.PortName(port); }
    jack_client_t* Client() const { return m_jack.Get(); }
    // Sum of squares of what reached "audio" so far.
    double AudioEnergy() const { return m_audioEnergy.Get(); }

    std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
    std::vector<std::vector<BYTE>> Events() const {
        std::vector<std::vector<BYTE>> out;
        const std::size_t n = Count();
        for (std::size_t i = 0; i < n; ++i)
            out.emplace_back(&m_bytes[m_at[i]], &m_bytes[m_at[i]] + m_size[i]);
        return out;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CSysExWitness*>(arg);
        ForEachMidiEvent(self->m_in, frames, [self](const jack_midi_event_t& ev) {
            const std::size_t k = self->m_count.load(std::memory_order_relaxed);
            if (k == kEvents || self->m_used + ev.size > kBytes)
                return;
            CopyEventBytes(ev, &self->m_bytes[self->m_used], ev.size);
            self->m_at[k] = self->m_used;
            self->m_size[k] = ev.size;
            self->m_used += ev.size;
            self->m_count.store(k + 1, std::memory_order_release);
        });
        self->m_audioEnergy.Add(self->m_audio, frames);
        return 0;
    }

    jack_port_t* m_in = nullptr;
    jack_port_t* m_audio = nullptr;
    CAudioEnergy m_audioEnergy;
    std::unique_ptr<BYTE[]> m_bytes{new BYTE[kBytes]};
    std::unique_ptr<std::size_t[]> m_at{new std::size_t[kEvents]};
    std::unique_ptr<std::size_t[]> m_size{new std::size_t[kEvents]};
    std::size_t m_used = 0;
    std::atomic<std::size_t> m_count{0};
    CJackTestClient m_jack; // last: closes first
};

TEST(JackSysEx, LongMessagesArriveWholeInOrderWithTheShortOnesAndTooLongOnesAreRefused) {
    CSysExWitness witness;
    ASSERT_TRUE(witness.Open()) << "no JACK server (is the jack_server fixture running?)";
    ASSERT_EQ(UseTestMidiBackends(true), MMSYSERR_NOERROR);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(OpenJackOutput(witness.PortName("in"), &h), MMSYSERR_NOERROR);

    std::vector<std::vector<BYTE>> sent;
    for (int i = 0; i < 60; ++i) {
        // Sizes from a reset's 6 bytes to 3000, between notes.
        std::vector<BYTE> sysex(std::size_t(6 + (i * 397) % 3000));
        sysex.front() = 0xF0;
        for (std::size_t k = 1; k + 1 < sysex.size(); ++k)
            sysex[k] = BYTE((i + k) & 0x7F);
        sysex.back() = 0xF7;
        UINT r;
        while ((r = midiOutLongMsg(h, sysex.data(), UINT(sysex.size()))) == MIDIERR_NOTREADY)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(r, MMSYSERR_NOERROR) << i;
        sent.push_back(sysex);
        const BYTE note = BYTE(i);
        while ((r = midiOutShortMsg(h, MakeShortMsg(0x90, note, 100))) == MIDIERR_NOTREADY)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(r, MMSYSERR_NOERROR);
        sent.push_back({0x90, note, 100});
    }
    // Longer than one period's port buffer can carry: refused, never split.
    std::vector<BYTE> huge(1 << 20, 0x11);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    EXPECT_EQ(midiOutLongMsg(h, huge.data(), UINT(huge.size())), MMSYSERR_INVALPARAM);

    WaitFor([&] { return witness.Count() >= sent.size(); });
    EXPECT_EQ(witness.Events(), sent);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// The built-in synthesizer on JACK applies long messages on its audio thread, in order with the
// short ones: a master volume of zero silences a note sent after it, a reset makes the next one
// heard.
TEST(JackSysEx, TheBuiltInSynthesizerTakesMasterVolumeAndResetInOrder) {
    if (FindGeneralMidiSoundFont().empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    CSysExWitness witness;
    ASSERT_TRUE(witness.Open()) << "no JACK server (is the jack_server fixture running?)";
    UINT err = 0;
    auto synth = CFluidSynthOut::Open({}, "jack", err);
    ASSERT_TRUE(synth);
    ASSERT_FALSE(synth->Silent());
    ASSERT_TRUE(ConnectSynthTo(witness.Client(), witness.PortName("audio")));

    const BYTE silence[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x00, 0xF7};
    ASSERT_EQ(synth->LongMsg(silence, sizeof silence), MMSYSERR_NOERROR);
    ASSERT_EQ(synth->ShortMsg(MakeShortMsg(0x90, 60, 120)), MMSYSERR_NOERROR);
    // Whatever the synth renders of that note is silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(witness.AudioEnergy(), 1e-6);
    const BYTE reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(synth->LongMsg(reset, sizeof reset), MMSYSERR_NOERROR);
    ASSERT_EQ(synth->ShortMsg(MakeShortMsg(0x90, 64, 120)), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitFor([&] { return witness.AudioEnergy() > 1.0; }, std::chrono::seconds(5)));
}

} // namespace
