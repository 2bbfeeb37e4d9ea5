// Long messages through a real JACK output port (the dummy-driver server the test run starts):
// a client of the test's own records every event that reaches its input port, whatever its
// length, so the test sees system-exclusive messages arrive whole and in order with the short
// ones.
#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_devices.h"
#include "platform/midi_out.h"
#include "platform/tsan_annotations.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
        jack_status_t status{};
        m_client = jack_client_open("cantorix-sysex-witness", JackNoStartServer, &status);
        if (!m_client)
            return false;
        m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_audio =
            jack_port_register(m_client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &CSysExWitness::Process, this);
        return m_in && m_audio && jack_activate(m_client) == 0;
    }
    ~CSysExWitness() {
        if (m_client)
            jack_client_close(m_client);
    }
    std::string Name() const { return jack_get_client_name(m_client); }
    std::string PortName() const { return Name() + ":in"; }
    jack_client_t* Client() const { return m_client; }
    // Sum of squares of what reached "audio" so far.
    double AudioEnergy() const { return m_audioEnergy.load(std::memory_order_relaxed); }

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
        void* in = jack_port_get_buffer(self->m_in, frames);
        const jack_nframes_t n = jack_midi_get_event_count(in);
        for (jack_nframes_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            const std::size_t k = self->m_count.load(std::memory_order_relaxed);
            if (jack_midi_event_get(&ev, in, i) != 0 || k == kEvents ||
                self->m_used + ev.size > kBytes)
                continue;
            {
                [[maybe_unused]] CUnseenHandOff handOff; // the port buffer of the client before
                std::memcpy(&self->m_bytes[self->m_used], ev.buffer, ev.size);
            }
            self->m_at[k] = self->m_used;
            self->m_size[k] = ev.size;
            self->m_used += ev.size;
            self->m_count.store(k + 1, std::memory_order_release);
        }
        const auto* audio = static_cast<const float*>(jack_port_get_buffer(self->m_audio, frames));
        double e = 0;
        for (jack_nframes_t i = 0; i < frames; ++i)
            e += double(audio[i]) * audio[i];
        self->m_audioEnergy.store(self->m_audioEnergy.load(std::memory_order_relaxed) + e,
                                  std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_audio = nullptr;
    std::atomic<double> m_audioEnergy{0};
    std::unique_ptr<BYTE[]> m_bytes{new BYTE[kBytes]};
    std::unique_ptr<std::size_t[]> m_at{new std::size_t[kEvents]};
    std::unique_ptr<std::size_t[]> m_size{new std::size_t[kEvents]};
    std::size_t m_used = 0;
    std::atomic<std::size_t> m_count{0};
};

TEST(JackSysEx, LongMessagesArriveWholeInOrderWithTheShortOnesAndTooLongOnesAreRefused) {
    CSysExWitness witness;
    ASSERT_TRUE(witness.Open()) << "no JACK server (is the jack_server fixture running?)";
    MidiPlatformOptions o;
    o.alsa = false;
    o.jack = true;
    o.audioDriver = "none";
    SetMidiOptions(o);
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    const auto dev = FindMidiOutDevice("JACK: " + witness.PortName());
    ASSERT_TRUE(dev.has_value());
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, *dev, 0, 0, 0), MMSYSERR_NOERROR);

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

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (witness.Count() < sent.size() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(witness.Events(), sent);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

template <class Pred> bool WaitFor(Pred pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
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
    const char** ports = jack_get_ports(witness.Client(), "^Cantorix Synth",
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    ASSERT_NE(ports, nullptr);
    for (int i = 0; ports[i]; ++i)
        jack_connect(witness.Client(), ports[i], (witness.Name() + ":audio").c_str());
    jack_free(ports);

    const BYTE silence[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x00, 0xF7};
    ASSERT_EQ(synth->LongMsg(silence, sizeof silence), MMSYSERR_NOERROR);
    ASSERT_EQ(synth->ShortMsg(MakeShortMsg(0x90, 60, 120)), MMSYSERR_NOERROR);
    // Whatever the synth renders of that note is silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(witness.AudioEnergy(), 1e-6);
    const BYTE reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(synth->LongMsg(reset, sizeof reset), MMSYSERR_NOERROR);
    ASSERT_EQ(synth->ShortMsg(MakeShortMsg(0x90, 64, 120)), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitFor([&] { return witness.AudioEnergy() > 1.0; }));
}

} // namespace
