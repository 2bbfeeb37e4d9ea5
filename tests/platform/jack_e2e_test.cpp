// End to end through a real JACK server (the dummy-driver server the test run starts; see
// tests/jack). A small JACK client of the test's own plays the other side: it records what
// reaches its input port and plays what the test queues on its output port.
#include "platform/fluidsynth/fluid_out.h"
#include "platform/jack/jack_ports.h"
#include "platform/midi_backend.h"
#include "platform/midi_devices.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "platform/test/jack_fixture.h"
#include "platform/test/jack_witness.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// 16384 slots, far more than the 600 test messages. Because it is a power of two, the slot chosen
// as counter % kRing stays in step when the size_t counters wrap.
constexpr std::size_t kRing = 1 << 14;

// Single producer, single consumer; one message of up to 3 bytes per slot.
struct Ring {
    // Each slot holds a length byte and then up to three message bytes, so Pop hands back the
    // length together with the data.
    std::array<std::array<unsigned char, 4>, kRing> slots{}; // [0] = length
    // Free-running counts of pushed and popped messages: write - read is the number of filled
    // slots, and neither counter is ever reduced modulo kRing.
    std::atomic<std::size_t> write{0}, read{0};
    // Producer side: returns false and leaves the ring unchanged when all kRing slots are full or
    // the message is longer than three bytes. The release store of write makes the slot's bytes
    // visible before the consumer can count the slot.
    bool Push(const unsigned char* data, std::size_t n) {
        const std::size_t w = write.load(std::memory_order_relaxed);
        // The acquire load of read ensures the consumer has finished copying a slot before that
        // slot is overwritten.
        if (w - read.load(std::memory_order_acquire) == kRing || n > 3)
            return false;
        auto& s = slots[w % kRing];
        s[0] = static_cast<unsigned char>(n);
        std::memcpy(&s[1], data, n);
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumer side: returns false when the ring is empty; otherwise it copies the whole slot,
    // length included, and the release store of read hands the slot back to the producer.
    bool Pop(std::array<unsigned char, 4>& out) {
        const std::size_t r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire))
            return false;
        out = slots[r % kRing];
        read.store(r + 1, std::memory_order_release);
        return true;
    }
};

class CWitness {
public:
    // Opens a client under the given name, registers MIDI in, MIDI out and an audio input, and
    // activates it with Process as the callback. The && chain stops at the first failure, so
    // Activate runs only once all three ports exist.
    bool Open(const char* name = "cantorix-witness") {
        if (!m_jack.Open(name))
            return false;
        m_in = m_jack.AddPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        m_out = m_jack.AddPort("out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        m_audio = m_jack.AddPort("audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        return m_in && m_out && m_audio && m_jack.Activate(&CWitness::Process, this);
    }
    std::string PortName(const std::string& port) const { return m_jack.PortName(port); }
    jack_client_t* Client() const { return m_jack.Get(); }

    // Written by Process on JACK's thread and drained by the test thread: one producer and one
    // consumer, as Ring requires.
    Ring received; // what reached "in" (longer events are only counted, in `oversized`)
    // Filled by the test thread and emptied by Process, the reverse of the roles of received.
    Ring toSend;   // what "out" shall play
    std::atomic<int> oversized{0};
    CAudioEnergy audioEnergy; // what reached "audio"

private:
    // Runs once per JACK period on the server's process thread. Incoming events of up to three
    // bytes go to received, and an event that does not fit in a full ring is not kept. Audio is
    // passed to audioEnergy, and at most 64 queued messages are written per period, so 600
    // messages take at least ten periods.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CWitness*>(arg);
        ForEachMidiEvent(self->m_in, frames, [self](const jack_midi_event_t& ev) {
            if (ev.size > 3) {
                ++self->oversized;
                return;
            }
            unsigned char bytes[3];
            CopyEventBytes(ev, bytes, ev.size);
            self->received.Push(bytes, ev.size);
        });
        self->audioEnergy.Add(self->m_audio, frames);
        void* out = jack_port_get_buffer(self->m_out, frames);
        // JACK requires a MIDI output buffer to be cleared each period before events are written
        // into it.
        jack_midi_clear_buffer(out);
        std::array<unsigned char, 4> msg;
        for (int i = 0; i < 64 && self->toSend.Pop(msg); ++i)
            jack_midi_event_write(out, 0, &msg[1], msg[0]);
        return 0;
    }

    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    jack_port_t* m_audio = nullptr;
    CJackTestClient m_jack; // last: closes first
};

// Builds 600 short messages cycling through five kinds, so every message length and several
// channels appear: note on with velocity 1 to 127 and never 0, note off, a two-byte program
// change, a pitch bend on channel 0, and a one-byte timing clock. For example, i = 0 gives note on
// 0x90 with key 0 and velocity 1, and i = 7 gives program change 0xC7 with program 7.
std::vector<DWORD> TestMessages() {
    std::vector<DWORD> msgs;
    for (int i = 0; i < 600; ++i) {
        switch (i % 5) {
        case 0:
            msgs.push_back(MakeShortMsg(BYTE(0x90 | (i % 16)), BYTE(i % 128), BYTE(1 + i % 127)));
            break;
        case 1:
            msgs.push_back(MakeShortMsg(BYTE(0x80 | (i % 16)), BYTE(i % 128), 0));
            break;
        case 2:
            msgs.push_back(MakeShortMsg(BYTE(0xC0 | (i % 16)), BYTE(i % 128))); // 2 bytes
            break;
        case 3:
            // For i below 600, i / 128 is 0 to 4, so the high byte stays a valid data byte.
            msgs.push_back(MakeShortMsg(0xE0, BYTE(i % 128), BYTE((i / 128) % 128)));
            break;
        default:
            msgs.push_back(MakeShortMsg(0xF8)); // 1 byte: timing clock
            break;
        }
    }
    return msgs;
}

// Rebuilds the packed form from a ring slot: message byte k goes to bits 8k upward, so {3, 0x90,
// 0x3C, 0x64} becomes 0x643C90. Bytes past the length stay zero, which is what the comparison
// against TestMessages expects for two- and one-byte messages.
DWORD Pack(const std::array<unsigned char, 4>& m) {
    DWORD d = 0;
    for (int i = 0; i < m[0]; ++i)
        d |= DWORD(m[1 + i]) << (8 * i);
    return d;
}

using JackEndToEnd = CJackWitnessTest<CWitness>;

// Opens an output straight onto the witness's input port by its JACK name. It checks that all 600
// messages arrive byte for byte and in order, with none longer than three bytes.
TEST_F(JackEndToEnd, OutputPortDeliversEveryMessageCompleteAndInOrder) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(OpenJackOutput(m_witness.PortName("in"), &h), MMSYSERR_NOERROR);
    const std::vector<DWORD> sent = TestMessages();
    for (DWORD m : sent)
        ASSERT_EQ(midiOutShortMsg(h, m), MMSYSERR_NOERROR);
    std::vector<DWORD> got;
    std::array<unsigned char, 4> m;
    // Each poll drains the ring into got, so the ring holds only what arrived since the previous
    // poll.
    ASSERT_TRUE(WaitFor([&] {
        while (m_witness.received.Pop(m))
            got.push_back(Pack(m));
        return got.size() >= sent.size();
    })) << got.size()
        << " of " << sent.size();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(m_witness.oversized.load(), 0);
    // A data byte where the status belongs is refused, not sent.
    EXPECT_EQ(midiOutShortMsg(h, 0x3C), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// Filled by Collect on the input thread and read by the test thread; messages past the 4096th are
// not recorded.
struct Received {
    std::atomic<bool> linked{false}; // an active sensing message came through
    std::atomic<int> count{0};
    std::array<DWORD, 4096> msgs{};
    std::array<DWORD, 4096> times{};
};

// Input callback: only MIM_DATA counts. Active sensing only sets linked and is never stored, so
// the probing bytes never show among the recorded messages. Collect is the only writer of count,
// so a relaxed load followed by a release store after the slot is written lets any reader that
// loads count find the slot filled.
void Collect(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    if (msg != MIM_DATA)
        return;
    auto* r = reinterpret_cast<Received*>(instance);
    if (p1 == 0xFE) {
        r->linked.store(true);
        return;
    }
    const int i = r->count.load(std::memory_order_relaxed);
    if (i >= int(r->msgs.size()))
        return;
    r->msgs[std::size_t(i)] = DWORD(p1);
    r->times[std::size_t(i)] = DWORD(p2);
    r->count.store(i + 1, std::memory_order_release);
}

// Shared by both input tests: starts input, waits for the link, and plays the 600 test messages
// from the witness's output. It then checks that each message arrives unchanged and that the
// timestamps never go backwards.
void ExpectReceived(CWitness& witness, HMIDIIN h, Received& r) {
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    // A new connection takes effect within a period or two: play active sensing until it is
    // through, so no message of the test goes out before.
    const unsigned char sensing = 0xFE;
    ASSERT_TRUE(WaitFor([&] {
        // Each poll queues one more sensing byte; any still queued when linked turns true go out
        // before the test messages, and Collect drops them.
        witness.toSend.Push(&sensing, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return r.linked.load();
    }));
    const std::vector<DWORD> sent = TestMessages();
    for (DWORD m : sent) {
        const unsigned char bytes[3] = {BYTE(m), BYTE(m >> 8), BYTE(m >> 16)};
        const BYTE s = bytes[0];
        // The status sits in the low byte and fixes the length: 0xF8 gives 1, 0xC7 gives 2 and
        // 0x90 gives 3, which covers every kind TestMessages makes.
        const std::size_t n = s == 0xF8 ? 1 : (s & 0xF0) == 0xC0 ? 2 : 3;
        // 600 messages fit in the ring, so Push cannot fail here.
        ASSERT_TRUE(witness.toSend.Push(bytes, n));
    }
    ASSERT_TRUE(WaitFor([&] { return r.count.load() >= int(sent.size()); }))
        << r.count.load() << " of " << sent.size();
    ASSERT_EQ(midiInStop(h), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(r.msgs[i], sent[i]) << i;
        if (i > 0) {
            ASSERT_GE(r.times[i], r.times[i - 1]);
        }
    }
}

TEST_F(JackEndToEnd, InputFromAnotherProgramsPort) {
    // Finds the witness's output among our input devices by its JACK name; opening that device
    // makes us the side that connects.
    const auto dev = FindMidiInDevice(JackDeviceName(m_witness.PortName("out")));
    ASSERT_TRUE(dev.has_value());
    Received r;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, *dev, Collect, DWORD_PTR(&r), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ExpectReceived(m_witness, h, r);
    EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

// The reverse direction: our own input port, device 0, is opened, and the witness connects its
// output to it as another program would.
TEST_F(JackEndToEnd, OwnInputPortTakesWhatOthersPlayIntoIt) {
    const auto dev = FindMidiInDevice("Cantorix Input");
    // Holds only if the optional has a value and that value is 0.
    ASSERT_EQ(dev, 0u);
    Received r;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, *dev, Collect, DWORD_PTR(&r), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // Another program connects to us: find our port by its name.
    const auto ports =
        FindPorts(m_witness.Client(), ":Cantorix Input$", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    // The pattern ties ":Cantorix Input" to the end of the name, so only a port of exactly that
    // name matches, whatever our client is called.
    ASSERT_FALSE(ports.empty());
    const std::string ours = ports[0];
    ASSERT_EQ(jack_connect(m_witness.Client(), m_witness.PortName("out").c_str(), ours.c_str()), 0);
    ExpectReceived(m_witness, h, r);
    EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

TEST_F(JackEndToEnd, OurOwnPortsAreNotListedAsDevices) {
    HMIDIIN h = nullptr;
    // Opening device 0 with no callback creates our input port. The output list made with
    // "Cantorix" as our prefix must still show the witness's input, but no entry whose detail
    // mentions Cantorix.
    ASSERT_EQ(midiInOpen(&h, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // While our input port exists it is an output port to everyone else, but not to us.
    const auto witnessIn = JackDeviceName(m_witness.PortName("in"));
    bool sawWitness = false;
    for (const MidiOutEntry& e : ListJackOutputs("Cantorix")) {
        EXPECT_EQ(e.detail.find("Cantorix"), std::string::npos) << e.detail;
        sawWitness |= e.name == witnessIn;
    }
    EXPECT_TRUE(sawWitness);
    // The close result is not checked here.
    midiInClose(h);
}

TEST_F(JackEndToEnd, BuiltInSynthesizerPlaysThroughJack) {
    if (FindGeneralMidiSoundFont().empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    // The automatic choice takes JACK when its server runs.
    UINT err = 0;
    // Empty settings leave the choice of audio driver to the synthesizer; with the JACK server
    // running it must choose JACK.
    auto synth = CFluidSynthOut::Open({}, {}, err);
    ASSERT_TRUE(synth);
    ASSERT_FALSE(synth->Silent());
    EXPECT_EQ(synth->AudioDriver(), "jack");
    ASSERT_TRUE(ConnectSynthTo(m_witness.Client(), m_witness.PortName("audio")));

    // A tenth of a second passes first, so the energy measured before the note reflects silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(m_witness.audioEnergy.Get(), 1e-6); // nothing played yet
    ASSERT_EQ(synth->ShortMsg(MakeShortMsg(0x90, 60, 120)), MMSYSERR_NOERROR);
    // Allows up to five seconds for the note to lift the energy above 1.0, against the 1e-6
    // allowed before it.
    EXPECT_TRUE(
        WaitFor([&] { return m_witness.audioEnergy.Get() > 1.0; }, std::chrono::seconds(5)));
    // Note off; its result is not checked.
    synth->ShortMsg(MakeShortMsg(0x80, 60, 0));
}

// Another program that adds and removes ports as fast as the server lets it. Its ports are
// registered first, so they take the lowest port numbers: JACK lists ports in that order, and
// each one removed and added again moves every later port one place in the list.
class CPortChurn {
public:
    // Opens and activates the client and registers p0 to p15. It then starts a thread that removes
    // and re-adds port n % 16 in turn and counts rounds, until the destructor sets m_stop.
    bool Start() {
        if (!m_jack.Open("cantorix-churn") || !m_jack.Activate())
            return false;
        for (std::size_t k = 0; k < m_ports.size(); ++k)
            m_ports[k] = Register(k);
        m_thread = std::thread([this] {
            for (std::size_t n = 0; !m_stop.load(); ++n) {
                const std::size_t k = n % m_ports.size();
                // A registration that failed leaves null, which the loop skips instead of
                // unregistering.
                if (m_ports[k])
                    jack_port_unregister(m_jack.Get(), m_ports[k]);
                m_ports[k] = Register(k);
                m_rounds.fetch_add(1);
            }
        });
        return true;
    }
    // The thread is joined here, before the members are destroyed, so m_jack is never closed while
    // the thread still uses it.
    ~CPortChurn() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    unsigned Rounds() const { return m_rounds.load(); }

private:
    // Even k gives output ports and odd k gives input ports, so both device lists see the churn.
    jack_port_t* Register(std::size_t k) {
        const std::string name = "p" + std::to_string(k);
        return m_jack.AddPort(name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                              k % 2 ? JackPortIsInput : JackPortIsOutput);
    }

    std::array<jack_port_t*, 16> m_ports{};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_rounds{0};
    CJackTestClient m_jack;
};

// The ports connected to `port` (full names).
std::vector<std::string> Connections(jack_client_t* client, const std::string& port) {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (!p)
        return names;
    if (const char** c = jack_port_get_all_connections(client, p)) {
        for (int i = 0; c[i]; ++i)
            names.emplace_back(c[i]);
        jack_free(c);
    }
    return names;
}

bool IsOurs(const std::string& port) {
    return IsOwnPortName(port, "Cantorix");
}

TEST_F(JackEndToEnd, OpeningByNameConnectsToThatPortWhileOtherPortsComeAndGo) {
    CPortChurn churn;
    ASSERT_TRUE(churn.Start());
    CWitness target; // its ports come after the churning ones
    ASSERT_TRUE(target.Open("cantorix-target"));
    // The rescan picks up the target, whose ports sit after the churning ones in JACK's list.
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    // Devices are looked up and opened only once the churn is under way.
    ASSERT_TRUE(WaitFor([&] { return churn.Rounds() > 10; }));
    const std::string witnessIn = target.PortName("in");
    const std::string witnessOut = target.PortName("out");
    const auto out = FindMidiOutDevice(JackDeviceName(witnessIn));
    const auto in = FindMidiInDevice(JackDeviceName(witnessOut));
    ASSERT_TRUE(out && in);
    // Closes what a round opened, also when the round fails.
    struct Opened {
        HMIDIOUT out = nullptr;
        HMIDIIN in = nullptr;
        ~Opened() {
            if (in)
                midiInClose(in);
            if (out)
                midiOutClose(out);
        }
    };
    // Each of 50 rounds opens the output to the target's input and the input from the target's
    // output while the port list keeps moving. It checks that each open made exactly one
    // connection, to or from a port of ours, and that a note gets through.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Opened opened;
        HMIDIOUT& h = opened.out;
        HMIDIIN& hi = opened.in;
        ASSERT_EQ(midiOutOpen(&h, *out, 0, 0, 0), MMSYSERR_NOERROR);
        const auto sending = Connections(target.Client(), witnessIn);
        ASSERT_EQ(sending.size(), 1u);
        EXPECT_TRUE(IsOurs(sending[0])) << sending[0];
        // What we send arrives there.
        const DWORD note = MakeShortMsg(0x90, BYTE(round), 100);
        ASSERT_EQ(midiOutShortMsg(h, note), MMSYSERR_NOERROR);
        std::array<unsigned char, 4> m{};
        ASSERT_TRUE(WaitFor([&] { return target.received.Pop(m); }));
        EXPECT_EQ(Pack(m), note);

        ASSERT_EQ(midiInOpen(&hi, *in, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        const auto receiving = Connections(target.Client(), witnessOut);
        ASSERT_EQ(receiving.size(), 1u);
        EXPECT_TRUE(IsOurs(receiving[0])) << receiving[0];

        // std::exchange nulls the handles, so the destructor of Opened does not close them a
        // second time.
        EXPECT_EQ(midiInClose(std::exchange(hi, nullptr)), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(std::exchange(h, nullptr)), MMSYSERR_NOERROR);
        // Connections may not drop at once on close, so each round waits for both to vanish before
        // the next round checks for exactly one.
        ASSERT_TRUE(WaitFor([&] {
            return Connections(target.Client(), witnessIn).empty() &&
                   Connections(target.Client(), witnessOut).empty();
        }));
    }
    // More rounds than the test's 50 show that the churn went on throughout.
    EXPECT_GT(churn.Rounds(), 50u);
}

// Our MIDI ports of the moment, split into the client and the port's own name.
std::vector<std::pair<std::string, std::string>> OurPorts(jack_client_t* client) {
    std::vector<std::pair<std::string, std::string>> ours;
    for (const std::string& name : FindPorts(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
        if (IsOurs(name))
            ours.emplace_back(name.substr(0, name.find(':')), name.substr(name.find(':') + 1));
    }
    std::sort(ours.begin(), ours.end());
    return ours;
}

// Patchbays keep connections by name: whatever is open, our ports are on one client under the
// same names, and choosing another output keeps the output port's name.
TEST_F(JackEndToEnd, AllOurPortsLiveOnOneClientUnderStableNames) {
    CWitness other; // appears after the fixture took the device list
    ASSERT_TRUE(other.Open("cantorix-other"));
    // The other client appeared after the fixture's device list was built, so it is missing until
    // RescanMidiDevices.
    EXPECT_FALSE(FindMidiOutDevice(JackDeviceName(other.PortName("in"))).has_value());
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    const auto toWitness = FindMidiOutDevice(JackDeviceName(m_witness.PortName("in")));
    const auto toOther = FindMidiOutDevice(JackDeviceName(other.PortName("in")));
    const auto fromWitness = FindMidiInDevice(JackDeviceName(m_witness.PortName("out")));
    const auto fromOther = FindMidiInDevice(JackDeviceName(other.PortName("out")));
    const auto own = FindMidiInDevice("Cantorix Input");
    ASSERT_TRUE(toWitness && toOther && fromWitness && fromOther && own);

    HMIDIIN ownIn = nullptr, in1 = nullptr, in2 = nullptr;
    HMIDIOUT out = nullptr;
    // One own input, two inputs from other programs and one output make four ports, which appear
    // below in sorted order.
    ASSERT_EQ(midiInOpen(&ownIn, *own, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&in1, *fromWitness, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&in2, *fromOther, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, *toWitness, 0, 0, 0), MMSYSERR_NOERROR);
    const auto ports = OurPorts(m_witness.Client());
    ASSERT_EQ(ports.size(), 4u);
    for (const auto& p : ports)
        EXPECT_EQ(p.first, ports[0].first) << "one client for every port";
    // rfind with position 0 is a prefix test: the client must be "Cantorix" or start with
    // "Cantorix-".
    EXPECT_TRUE(ports[0].first == "Cantorix" || ports[0].first.rfind("Cantorix-", 0) == 0)
        << ports[0].first;
    const std::string client = ports[0].first;
    const std::vector<std::string> names = {ports[0].second, ports[1].second, ports[2].second,
                                            ports[3].second};
    EXPECT_EQ(names, (std::vector<std::string>{"Cantorix Input", "Cantorix Output",
                                               "Cantorix Recorder", "Cantorix Recorder 2"}));
    // The input opened from the other client is the one on "Cantorix Recorder 2".
    EXPECT_EQ(Connections(other.Client(), other.PortName("out")),
              std::vector<std::string>{client + ":Cantorix Recorder 2"});

    // Another output is chosen: the same port, now connected there, and what is sent arrives.
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // Reopening the output towards the other client reuses the name "Cantorix Output" and leaves
    // the set of our ports as it was.
    ASSERT_EQ(midiOutOpen(&out, *toOther, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(Connections(other.Client(), other.PortName("in")),
              std::vector<std::string>{client + ":Cantorix Output"});
    EXPECT_EQ(OurPorts(m_witness.Client()), ports);
    const DWORD note = MakeShortMsg(0x90, 64, 90);
    ASSERT_EQ(midiOutShortMsg(out, note), MMSYSERR_NOERROR);
    std::array<unsigned char, 4> m{};
    ASSERT_TRUE(WaitFor([&] { return other.received.Pop(m); }));
    EXPECT_EQ(Pack(m), note);

    // The client goes with its last port.
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in1), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in2), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(ownIn), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitFor([&] { return OurPorts(m_witness.Client()).empty(); }));
    // No port of any kind remains under our client's name once all devices are closed.
    EXPECT_EQ(FindPorts(m_witness.Client(), ("^" + client + ":").c_str(), nullptr, 0),
              std::vector<std::string>{});
}

// A client listed while it existed is then closed: the output already open on it reports the loss,
// and opening either of its devices afterwards is refused.
TEST_F(JackEndToEnd, APortThatWentAwayIsRefusedWhenOpened) {
    CJackTestClient gone;
    ASSERT_TRUE(gone.Open("cantorix-gone"));
    jack_port_t* gi = gone.AddPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    jack_port_t* go = gone.AddPort("out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    ASSERT_TRUE(gi && go && gone.Activate());
    ASSERT_EQ(RescanMidiDevices(), MMSYSERR_NOERROR);
    const auto out = FindMidiOutDevice(JackDeviceName("cantorix-gone:in"));
    const auto in = FindMidiInDevice(JackDeviceName("cantorix-gone:out"));
    ASSERT_TRUE(out && in);
    HMIDIOUT open = nullptr; // opened while the port was there
    ASSERT_EQ(midiOutOpen(&open, *out, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutCheck(open), MMSYSERR_NOERROR);
    gone.Close();
    // The output that played there says so (playback stops with a message on it).
    EXPECT_TRUE(WaitFor([&] { return midiOutCheck(open) == MIDIERR_NODEVICE; }));
    EXPECT_EQ(midiOutClose(open), MMSYSERR_NOERROR);
    HMIDIOUT h = nullptr;
    EXPECT_EQ(midiOutOpen(&h, *out, 0, 0, 0), MIDIERR_NODEVICE);
    // The refused open leaves the handle null.
    EXPECT_EQ(h, nullptr);
    HMIDIIN hi = nullptr;
    EXPECT_EQ(midiInOpen(&hi, *in, nullptr, 0, CALLBACK_NULL), MIDIERR_NODEVICE);
    // The refused opens connected nothing to the witness's input either.
    EXPECT_TRUE(Connections(m_witness.Client(), m_witness.PortName("in")).empty());
}

// jack_midi_dump, a JACK example client nobody here wrote, as an outside witness of the bytes.
TEST_F(JackEndToEnd, JackMidiDumpSeesTheBytesWeSend) {
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child's copy of the read
    // end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    char prog[] = "jack_midi_dump";
    char client[] = "cantorix-dump";
    char* argv[] = {prog, client, nullptr};
    pid_t pid = 0;
    // A nonzero result is taken to mean the program is absent, and the test is skipped.
    const int spawned = posix_spawnp(&pid, prog, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end; otherwise reading would never reach end of file after the
    // child exits.
    close(pipeFd[1]);
    if (spawned != 0) {
        close(pipeFd[0]);
        GTEST_SKIP() << "jack_midi_dump is not installed";
    }
    const std::string port = JackDeviceName("cantorix-dump:input");
    std::optional<UINT> dev;
    // The dump client may take a while to register its port, so the device list is rescanned on
    // each poll. If the port never appears, that is reported only after the child has been stopped
    // and reaped.
    WaitFor([&] {
        RescanMidiDevices();
        dev = FindMidiOutDevice(port);
        return dev.has_value();
    });
    std::vector<std::string> expected;
    if (dev) {
        HMIDIOUT h = nullptr;
        EXPECT_EQ(midiOutOpen(&h, *dev, 0, 0, 0), MMSYSERR_NOERROR);
        // Five messages of three, two, one, three and three bytes, each paired with the text
        // jack_midi_dump is expected to print for it.
        const DWORD table[] = {MakeShortMsg(0x90, 60, 100), MakeShortMsg(0xC1, 5),
                               MakeShortMsg(0xF8), MakeShortMsg(0xEF, 0x7F, 0x7F),
                               MakeShortMsg(0x80, 60, 0)};
        const char* text[] = {"90 3c 64", "c1 05", "f8", "ef 7f 7f", "80 3c 00"};
        for (std::size_t i = 0; i < std::size(table); ++i) {
            EXPECT_EQ(midiOutShortMsg(h, table[i]), MMSYSERR_NOERROR);
            expected.push_back(text[i]);
        }
        // Gives the dump time to print the messages before it is stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        midiOutClose(h);
    }
    kill(pid, SIGTERM);
    std::string out;
    char buf[4096];
    // Reads until end of file, which comes once the killed child's end of the pipe is closed.
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(dev.has_value()) << "jack_midi_dump's port did not appear";
    // Lines look like "   0: 90 3c 64 note on  (channel  0): ...".
    std::vector<std::string> got;
    std::size_t pos = 0;
    // After each ": ", takes pairs of hex digits separated by single spaces; "   0: 90 3c 64 note
    // on ..." yields "90 3c 64" and stops at "note".
    while ((pos = out.find(": ", pos)) != std::string::npos) {
        pos += 2;
        std::string bytes;
        while (pos + 1 < out.size() && std::isxdigit(static_cast<unsigned char>(out[pos])) &&
               std::isxdigit(static_cast<unsigned char>(out[pos + 1]))) {
            if (!bytes.empty())
                bytes += ' ';
            bytes.append(out, pos, 2);
            pos += 2;
            // A pair not followed by a space ends the message, so "00" at the end of a line closes
            // it.
            if (pos < out.size() && out[pos] == ' ')
                ++pos;
            else
                break;
        }
        if (!bytes.empty())
            got.push_back(bytes);
        // Skipping to the end of the line keeps a later ": " on the same line, as in "(channel
        // 0): ", from being parsed.
        pos = out.find('\n', pos);
        if (pos == std::string::npos)
            break;
    }
    EXPECT_EQ(got, expected) << out;
}

} // namespace
