// Sample accuracy through a real JACK server (the dummy-driver server of the test run, 256
// frames a period at 48 kHz): a witness client of the test's own notes the frame at which each
// of our messages arrives, and plays messages at chosen frames into our input.
#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_backend.h"
#include "platform/midi_devices.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "platform/test/jack_fixture.h"
#include "platform/test/jack_witness.h"
#include "platform/timer.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kMax = 4096;

// What the witness saw or played: the first byte of each message and its absolute frame.
struct FrameLog {
    std::array<std::uint8_t, kMax> key{};
    std::array<std::int64_t, kMax> frame{};
    std::atomic<int> count{0};
    void Add(std::uint8_t k, std::int64_t f) {
        const int i = count.load(std::memory_order_relaxed);
        if (i >= kMax)
            return;
        key[std::size_t(i)] = k;
        frame[std::size_t(i)] = f;
        count.store(i + 1, std::memory_order_release);
    }
};

class CFrameWitness {
public:
    bool Open() {
        if (!m_jack.Open("cantorix-frame-witness"))
            return false;
        m_in = m_jack.AddPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        m_out = m_jack.AddPort("out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        m_jack.CountXruns(&xruns);
        return m_in && m_out && m_jack.Activate(&CFrameWitness::Process, this);
    }
    std::string PortName(const std::string& port) const { return m_jack.PortName(port); }
    jack_client_t* Client() const { return m_jack.Get(); }
    double Rate() const { return m_jack.Rate(); }

    FrameLog received;
    FrameLog played;
    // Periods left in which "out" plays one note-on, at an offset that moves from period to
    // period; its key counts up from 1.
    std::atomic<int> playPeriods{0};
    std::atomic<std::uint64_t> periods{0}; // periods run
    // The server missed its time (a busy machine): frames and time no longer line up across it.
    std::atomic<int> xruns{0};

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CFrameWitness*>(arg);
        const std::int64_t first = jack_last_frame_time(self->m_jack.Get());
        ForEachMidiEvent(self->m_in, frames, [self, first](const jack_midi_event_t& ev) {
            if (ev.size < 2)
                return;
            std::uint8_t bytes[2];
            CopyEventBytes(ev, bytes, 2);
            self->received.Add(bytes[1], first + ev.time);
        });
        void* out = jack_port_get_buffer(self->m_out, frames);
        jack_midi_clear_buffer(out);
        const int left = self->playPeriods.load();
        if (left > 0) {
            const int k = self->played.count.load() + 1;
            const jack_nframes_t offset = jack_nframes_t(k * 97) % frames;
            const jack_midi_data_t note[3] = {0x90, jack_midi_data_t(k % 128), 100};
            jack_midi_event_write(out, offset, note, 3);
            self->played.Add(std::uint8_t(k % 128), first + offset);
            self->playPeriods.store(left - 1);
        }
        self->periods.fetch_add(1);
        return 0;
    }

    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    CJackTestClient m_jack; // last: closes first
};

// How long a wait here may take: the chain below plays for about a second, and a busy machine
// slows JACK's periods.
constexpr std::chrono::seconds kPatience{20};

// The line y = a + b·x that fits the points best (least squares), and how far the points lie
// from it at most. The dummy server's frame clock runs a little off the system clock's rate
// (its period is a whole number of microseconds), so frames are compared with times along the
// fitted rate; what is left is the placement error.
struct Fit {
    double slope = 0;
    double worst = 0; // of the points that were kept
    int beyond = 0;   // points more than `tolerance` off the line
};
// Fits once, then again without the points more than `outlier` off the first line (messages
// played late at a period's start, which would tilt it); counts the points beyond one unit.
Fit FitLine(const std::vector<double>& x, const std::vector<double>& y, double outlier = 1e300) {
    auto fit = [&](const std::vector<bool>& use, double& a, double& b) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!use[i])
                continue;
            n += 1;
            sx += x[i];
            sy += y[i];
            sxx += x[i] * x[i];
            sxy += x[i] * y[i];
        }
        b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        a = (sy - b * sx) / n;
    };
    std::vector<bool> use(x.size(), true);
    double a = 0, b = 0;
    fit(use, a, b);
    for (std::size_t i = 0; i < x.size(); ++i)
        use[i] = std::fabs(y[i] - (a + b * x[i])) <= outlier;
    fit(use, a, b);
    Fit f;
    f.slope = b;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double off = std::fabs(y[i] - (a + b * x[i]));
        f.beyond += off > 1.0;
        if (use[i])
            f.worst = std::max(f.worst, off);
    }
    return f;
}

using JackTiming = CJackWitnessTest<CFrameWitness>;

// A chain of timer expiries, as the playback runs one: timed on the port's clock, each hands
// its message over with its time on that clock and arms the next for when the port's clock
// reaches the next time.
struct Chain {
    HMIDIOUT hmo = nullptr;
    std::vector<std::int64_t> gaps; // ns from each message to the next
    std::vector<std::int64_t> times;
    std::atomic<std::size_t> next{0};
    DWORD (*message)(std::size_t) = nullptr; // the i-th message; none: a note of its own key
    static void Expiry(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* c = reinterpret_cast<Chain*>(user);
        const std::size_t i = c->next.load();
        const std::int64_t t = i == 0 ? midiOutPortClockNs(c->hmo, timeGetScheduledNs())
                                      : c->times[i - 1] + c->gaps[i - 1];
        c->times[i] = t;
        midiOutShortMsgAt(
            c->hmo, c->message ? c->message(i) : MakeShortMsg(0x90, BYTE(1 + i % 127), 100), t);
        if (i + 1 < c->gaps.size()) {
            const std::int64_t at = midiOutProgramClockNs(c->hmo, t + c->gaps[i]);
            timeSetEventNs(std::max<std::int64_t>(0, at - timeGetScheduledNs()), Expiry, user);
        }
        c->next.store(i + 1);
    }
};

TEST_F(JackTiming, ReceivedSpacingEqualsTheSongsSpacingWithinOneFrame) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(OpenJackOutput(m_witness.PortName("in"), &h), MMSYSERR_NOERROR);
    // A program opens its output long before it plays: let the port's clock of the periods
    // settle as it would have (about a second of periods).
    const std::uint64_t opened = m_witness.periods.load();
    ASSERT_TRUE(WaitFor([&] { return m_witness.periods.load() >= opened + 200; }, kPatience));
    // Irregular spacing, below and above a period (5.33 ms), and a chord.
    const std::int64_t pattern[] = {0,       1'700'000, 3'100'000,  0,         10'000'000,
                                    730'000, 6'000'000, 21'000'000, 2'000'000, 4'444'444};
    Chain chain;
    chain.hmo = h;
    for (int i = 0; i < 200; ++i)
        chain.gaps.push_back(std::max<std::int64_t>(1, pattern[i % 10]));
    chain.times.resize(chain.gaps.size());
    ASSERT_NE(timeSetEventNs(1'000'000, Chain::Expiry, DWORD_PTR(&chain)), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_witness.received.count.load() >= int(chain.gaps.size()); },
                        kPatience))
        << m_witness.received.count.load();
    const FrameLog& got = m_witness.received;
    std::vector<double> times, frames;
    for (std::size_t i = 0; i < chain.gaps.size(); ++i) {
        ASSERT_EQ(got.key[i], BYTE(1 + i % 127)) << i;
        times.push_back(double(chain.times[i] - chain.times[0]));
        frames.push_back(double(got.frame[i] - got.frame[0]));
    }
    // A message the timer thread handed over after its frame had gone (a machine too busy to
    // wake it in time) is played at once and counted late; every other one lands on its frame.
    // The chain is timed on the port's clock, the server's frames, so each gap between two
    // messages is the song's at the nominal rate, however far the dummy server's periods drift
    // off the system clock; two frames rounded to the nearest make it up to one frame off.
    const DWORD late = midiOutTakeLateCount(h);
    const double framesPerNs = m_witness.Rate() / 1e9;
    int off = 0;
    double worst = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double error =
            std::fabs((frames[i] - frames[i - 1]) - (times[i] - times[i - 1]) * framesPerNs);
        off += error > 1.001;
        worst = std::max(worst, error);
    }
    EXPECT_LE(off, 2 * (int(late) + m_witness.xruns.load()))
        << "gaps off the song's by more than a frame, " << late << " messages counted late, "
        << m_witness.xruns.load() << " xruns; worst " << worst;
    EXPECT_LE(late, chain.gaps.size() / 10);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// Closing waits until what was handed over ahead of its time has been written.
TEST_F(JackTiming, CloseWritesEverythingQueuedFirst) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(OpenJackOutput(m_witness.PortName("in"), &h), MMSYSERR_NOERROR);
    const std::int64_t now = midiOutPortClockNs(h, timeGetScheduledNs());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(midiOutShortMsgAt(h, MakeShortMsg(0x90, BYTE(i), 1), now + i * 1'000'000),
                  MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(m_witness.received.count.load(), 20);
}

// The output port tells JACK-aware peers its constant latency: the look-ahead, one period and
// a margin (at 256 frames and 48 kHz: 5.33 ms + 2.67 ms = 384 frames).
TEST_F(JackTiming, TheOutputAnnouncesItsLookAheadAsItsLatency) {
    HMIDIOUT h = nullptr;
    ASSERT_EQ(OpenJackOutput(m_witness.PortName("in"), &h), MMSYSERR_NOERROR);
    const auto ports = FindPorts(m_witness.Client(), ":Cantorix Output$", JACK_DEFAULT_MIDI_TYPE,
                                 JackPortIsOutput);
    ASSERT_FALSE(ports.empty());
    jack_port_t* ours = jack_port_by_name(m_witness.Client(), ports[0].c_str());
    ASSERT_NE(ours, nullptr);
    const jack_nframes_t period = jack_get_buffer_size(m_witness.Client());
    const auto expected =
        jack_nframes_t(std::llround(double(h->LookAheadNs()) * m_witness.Rate() / 1e9));
    EXPECT_GT(expected, period);
    jack_latency_range_t range{};
    EXPECT_TRUE(WaitFor(
        [&] {
            jack_port_get_latency_range(ours, JackCaptureLatency, &range);
            return range.min == expected && range.max == expected;
        },
        kPatience))
        << range.min << "-" << range.max << ", expected " << expected;
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

void CollectStamp(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR p2) {
    if (msg != MIM_DATA)
        return;
    auto* log = reinterpret_cast<FrameLog*>(instance);
    log->Add(0, std::int64_t(MidiInStampMs(p2)) * 1'000'000 + MidiInStampFraction(p2));
}

// Each message played into "Cantorix Input" is stamped with the time of its frame: stamps are
// as far apart as the frames, within a frame, wherever in its period a message came.
TEST_F(JackTiming, OwnInputStampsEachMessageFromItsFrame) {
    const auto dev = FindMidiInDevice("Cantorix Input");
    ASSERT_TRUE(dev.has_value());
    FrameLog received;
    HMIDIIN h = nullptr;
    ASSERT_EQ(midiInOpen(&h, *dev, CollectStamp, DWORD_PTR(&received), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    const auto ports =
        FindPorts(m_witness.Client(), ":Cantorix Input$", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    ASSERT_FALSE(ports.empty());
    const std::string ours = ports[0];
    const std::string witnessOut = m_witness.PortName("out");
    ASSERT_EQ(jack_connect(m_witness.Client(), witnessOut.c_str(), ours.c_str()), 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            return jack_port_connected_to(jack_port_by_name(m_witness.Client(), ours.c_str()),
                                          witnessOut.c_str());
        },
        kPatience));
    // The graph carries the connection once a probe comes through; probes still on their way
    // are waited out by the witness's periods, and what is measured is counted from there.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (received.count.load() > 0)
                return true;
            if (m_witness.playPeriods.load() == 0)
                m_witness.playPeriods.store(1);
            return false;
        },
        kPatience));
    ASSERT_TRUE(WaitFor([&] { return m_witness.playPeriods.load() == 0; }, kPatience));
    const std::uint64_t seen = m_witness.periods.load();
    ASSERT_TRUE(WaitFor([&] { return m_witness.periods.load() >= seen + 4; }, kPatience));
    const std::size_t p0 = std::size_t(m_witness.played.count.load());
    const int r0 = received.count.load();
    constexpr int kPlayed = 100;
    m_witness.playPeriods.store(kPlayed);
    ASSERT_TRUE(WaitFor([&] { return received.count.load() >= r0 + kPlayed; }, kPatience))
        << received.count.load() - r0;
    ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
    const double nsPerFrame = 1e9 / m_witness.Rate();
    const auto& played = m_witness.played.frame;
    const auto& got = received.frame;
    std::vector<double> frames, stamps;
    for (std::size_t i = 0; i < std::size_t(kPlayed); ++i) {
        frames.push_back(double(played[p0 + i] - played[p0]));
        // In frames, to compare within one.
        stamps.push_back(double(got[std::size_t(r0) + i] - got[std::size_t(r0)]) / nsPerFrame);
    }
    // Gaps compared as for the output (see there).
    const Fit fit = FitLine(frames, stamps);
    EXPECT_NEAR(fit.slope, 1.0, 0.01);
    int off = 0;
    double worst = 0;
    for (int i = 1; i < kPlayed; ++i) {
        const double error =
            std::fabs((stamps[std::size_t(i)] - stamps[std::size_t(i - 1)]) -
                      (frames[std::size_t(i)] - frames[std::size_t(i - 1)]) * fit.slope);
        off += error > 1.001;
        worst = std::max(worst, error);
    }
    EXPECT_LE(off, 2 * m_witness.xruns.load())
        << "gaps off the frames' by more than a frame; worst " << worst;
}

// Notes the frame at which each note starts in the audio reaching its port: the first sample
// above a threshold after at least 20 ms below it (what rings on after a note's sound is cut
// stays well below it).
class CAudioOnsets {
public:
    bool Open() {
        if (!m_jack.Open("cantorix-onset-witness"))
            return false;
        m_in = m_jack.AddPort("audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        m_jack.CountXruns(&xruns);
        return m_in && m_jack.Activate(&CAudioOnsets::Process, this);
    }
    jack_client_t* Client() const { return m_jack.Get(); }
    std::string PortName(const std::string& port) const { return m_jack.PortName(port); }
    double Rate() const { return m_jack.Rate(); }
    FrameLog onsets;
    std::atomic<int> xruns{0};

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CAudioOnsets*>(arg);
        const std::int64_t first = jack_last_frame_time(self->m_jack.Get());
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_in, frames));
        const std::int64_t quiet = std::int64_t(self->Rate() / 50); // 20 ms
        for (jack_nframes_t i = 0; i < frames; ++i) {
            if (std::fabs(in[i]) < 0.02f) {
                ++self->m_quietFor;
                continue;
            }
            if (self->m_quietFor >= quiet)
                self->onsets.Add(0, first + i);
            self->m_quietFor = 0;
        }
        return 0;
    }

    jack_port_t* m_in = nullptr;
    std::int64_t m_quietFor = 0; // process thread
    CJackTestClient m_jack;      // last: closes first
};

using SynthTiming = CJackWitnessTest<CAudioOnsets>;

// The built-in synthesizer on JACK audio: notes played by a chain timed on its clock start in
// the audio at the song's spacing, to within the synth's 64-frame blocks (each start is placed
// on the block nearest its frame, so a gap is off by at most one block).
TEST_F(SynthTiming, NotesStartAtTheSongsSpacingToTheSynthsBlock) {
    if (FindGeneralMidiSoundFont().empty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    UINT err = 0;
    auto synth = CFluidSynthOut::Open({}, "jack", err);
    ASSERT_TRUE(synth);
    ASSERT_EQ(synth->AudioDriver(), "jack");
    ASSERT_TRUE(ConnectSynthTo(m_witness.Client(), m_witness.PortName("audio")));
    // A note, its sound cut 60 ms later, the next one after a gap of 100 to 130 ms and a part of
    // a block.
    constexpr int kNotes = 24;
    Chain chain;
    chain.hmo = synth.get();
    const std::int64_t pattern[] = {60'000'000, 41'700'000, 60'000'000, 53'130'000,
                                    60'000'000, 70'010'000, 60'000'000, 45'555'555};
    for (int i = 0; i < 2 * kNotes; ++i)
        chain.gaps.push_back(pattern[i % 8]);
    chain.times.resize(chain.gaps.size());
    chain.message = [](std::size_t i) {
        return i % 2 == 0 ? MakeShortMsg(0x90, 60, 100) : MakeShortMsg(0xB0, 120, 0);
    };
    ASSERT_NE(timeSetEventNs(1'000'000, Chain::Expiry, DWORD_PTR(&chain)), 0u);
    // The chain must be over before it goes out of scope.
    ASSERT_TRUE(WaitFor([&] { return chain.next.load() == chain.gaps.size(); }, kPatience));
    ASSERT_TRUE(WaitFor([&] { return m_witness.onsets.count.load() >= kNotes; }, kPatience))
        << m_witness.onsets.count.load();
    const double framesPerNs = m_witness.Rate() / 1e9;
    const DWORD late = synth->TakeLateCount();
    int off = 0;
    double worst = 0;
    for (int i = 1; i < kNotes; ++i) {
        const double gap =
            double(chain.times[std::size_t(2 * i)] - chain.times[std::size_t(2 * i - 2)]);
        const double got = double(m_witness.onsets.frame[std::size_t(i)] -
                                  m_witness.onsets.frame[std::size_t(i - 1)]);
        const double error = std::fabs(got - gap * framesPerNs);
        off += error > 64.5;
        worst = std::max(worst, error);
    }
    EXPECT_LE(off, 2 * (int(late) + m_witness.xruns.load()))
        << late << " messages late, " << m_witness.xruns.load() << " xruns; worst " << worst
        << " frames";
}

} // namespace
