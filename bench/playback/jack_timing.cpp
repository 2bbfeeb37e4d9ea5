// Timing probe of the JACK path: starts a dummy JACK server per period size, plays a timing
// song through the real timer thread, the callback library and the playback window into a
// JACK port, and has a witness client note the frame at which each message arrives.
//
//   jack_timing [--seconds S] [--period P]... [--server NAME]
//       (default: 60 s at periods 64 and 256, 48 kHz; servers "cantorix-bench-<period>")
//
// Per period it prints how many messages arrived of those sent (lost ones), how many the port
// counted late, and the error of each arrival against its ideal time (its frame read at the
// nominal rate) after removing the constant latency: mean, 99th percentile and maximum, in ms;
// how far the server's frame clock ran off the system clock (playback follows the frames); and
// the server's xruns and the frames it skipped after them.
#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/midi_out.h"
#include "platform/test/jack_witness.h"
#include "platform/test/test_backends.h"
#include "playback/midi_out_wnd.h"
#include "song/song.h"
#include "timing_song.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Listener : IPlaybackListener {
    CSong* song = nullptr;
    CMidiOutWnd* wnd = nullptr;
    HMIDIOUT hmo = nullptr;
    DWORD late = 0;
    bool ended = false;
    void Beep() override {}
    void OnBeat(BOOL) override {}
    bool underran = false;
    void StopTransport() override {
        late += midiOutTakeLateCount(hmo);
        underran |= wnd->GetBlock() && wnd->GetBlock()->dwUnderruns.load() != 0;
        if (wnd->IsPlaying())
            song->Stop(wnd, nullptr);
        ended = true;
    }
};

// The witness: notes the status byte and absolute frame of everything reaching its port.
class CWitness {
public:
    explicit CWitness(std::size_t capacity)
        : m_status(capacity), m_frame(capacity), m_timeUs(capacity) {}
    bool Open() {
        if (!m_jack.Open("cantorix-bench-witness"))
            return false;
        m_in = m_jack.AddPort("in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        m_jack.CountXruns(&m_xruns);
        return m_in && m_jack.Activate(&CWitness::Process, this);
    }
    std::string Port() const { return m_jack.PortName("in"); }
    double Rate() const { return m_jack.Rate(); }
    std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
    // The server's xruns (periods it ran too late) while the witness was there.
    int Xruns() const { return m_xruns.load(); }
    // Frames the server skipped after xruns: a message meant for one of them plays late.
    std::int64_t Skipped() const { return m_skipped.load(); }
    BYTE Status(std::size_t i) const { return m_status[i]; }
    std::int64_t Frame(std::size_t i) const { return m_frame[i]; }
    // JACK's time of that frame (its own estimate, jack_frames_to_time), in µs.
    std::int64_t TimeUs(std::size_t i) const { return m_timeUs[i]; }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CWitness*>(arg);
        jack_client_t* client = self->m_jack.Get();
        const std::int64_t first = jack_last_frame_time(client);
        if (self->m_nextFirst >= 0 && first != self->m_nextFirst)
            self->m_skipped.fetch_add(first - self->m_nextFirst);
        self->m_nextFirst = first + frames;
        std::size_t count = self->m_count.load(std::memory_order_relaxed);
        ForEachMidiEvent(self->m_in, frames, [&](const jack_midi_event_t& ev) {
            if (ev.size == 0 || count == self->m_frame.size())
                return;
            CopyEventBytes(ev, &self->m_status[count], 1);
            self->m_frame[count] = first + ev.time;
            self->m_timeUs[count] =
                std::int64_t(jack_frames_to_time(client, jack_nframes_t(first + ev.time)));
            ++count;
        });
        self->m_count.store(count, std::memory_order_release);
        return 0;
    }

    jack_port_t* m_in = nullptr;
    std::vector<BYTE> m_status;
    std::vector<std::int64_t> m_frame;
    std::vector<std::int64_t> m_timeUs;
    std::atomic<std::size_t> m_count{0};
    std::atomic<int> m_xruns{0};
    std::int64_t m_nextFirst = -1; // process thread: the first frame the next period should have
    std::atomic<std::int64_t> m_skipped{0};
    CJackTestClient m_jack; // last: closes first
};

// A dummy JACK server of its own name, stopped when this goes.
class CDummyServer {
public:
    bool Start(const std::string& name, unsigned period) {
        const std::string p = std::to_string(period);
        std::vector<std::string> args = {"jackd", "--name", name, "-d", "dummy",
                                         "-r",    "48000",  "-p", p};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawnp(&m_pid, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) {
            m_pid = 0;
            return false;
        }
        // Ready once a client can open on it.
        for (int i = 0; i < 200; ++i) {
            jack_status_t status{};
            jack_client_t* c = jack_client_open("cantorix-bench-probe",
                                                jack_options_t(JackNoStartServer | JackServerName),
                                                &status, name.c_str());
            if (c) {
                jack_client_close(c);
                return true;
            }
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~CDummyServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = 0;
};

int Run(const std::string& serverName, unsigned period, double seconds) {
    CDummyServer server;
    if (!server.Start(serverName, period)) {
        std::printf("period %u: could not start the dummy JACK server \"%s\" (jackd installed?)\n",
                    period, serverName.c_str());
        return 1;
    }
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    constexpr WORD tempo = 120;
    CSong song;
    song.InitNew();
    song.SetTempo(tempo);
    BuildTimingSong(song, DWORD(seconds * tempo / 60.0 * 240.0));
    std::vector<std::pair<DWORD, BYTE>> expected; // tick, status, in playing order
    for (WORD n = 1; n <= 3; ++n)
        for (const auto& e : song.GetTrack(n)->GetEventList())
            if (e.GetStatus() != 0xFC)
                expected.emplace_back(e.GetTime(), BYTE(e.GetStatus() | (n - 1)));
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });

    CWitness witness(expected.size() + 4096);
    if (!witness.Open()) {
        std::printf("period %u: the witness could not join the server\n", period);
        return 1;
    }
    UseTestMidiBackends(true);
    HMIDIOUT hmo = nullptr;
    if (OpenJackOutput(witness.Port(), &hmo) != MMSYSERR_NOERROR) {
        std::printf("period %u: cannot open the witness's port\n", period);
        return 1;
    }
    // As a program would: the output is open a while before playing.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    Listener listener;
    UINT deviceError = 0;
    {
        CMidiOutWnd wnd;
        listener.song = &song;
        listener.wnd = &wnd;
        listener.hmo = hmo;
        if (!wnd.CreateWithPort(&listener, hmo) || !song.Play(&wnd, PlayRequest{})) {
            midiOutClose(hmo);
            return 1;
        }
        wnd.OnStartTimer();
        while (!listener.ended)
            WaitAndDispatchMessages(100);
        deviceError = wnd.GetDeviceError();
    }
    midiOutClose(hmo); // waits until everything queued was written

    // The song's messages come first, the reset's after them.
    std::size_t arrived = 0;
    while (arrived < expected.size() && arrived < witness.Count() &&
           witness.Status(arrived) == expected[arrived].second)
        ++arrived;
    const std::size_t lost = expected.size() - arrived;
    if (lost)
        std::printf("period %u: message %zu of the song did not come next: %zu messages came in "
                    "all%s; the output's device error: %u\n",
                    period, arrived, witness.Count(),
                    arrived < witness.Count() ? " (another came in its place)" : "", deviceError);
    if (arrived < 2) {
        std::printf("period %u: only %zu of %zu messages arrived\n", period, arrived,
                    expected.size());
        return 1;
    }
    // Each arrival against its ideal time: frames from the first message's, read at the nominal
    // rate, less the song's time from the first message; the median of that is the constant
    // latency (a few late messages do not move it), what is left the error.
    const double rate = witness.Rate();
    std::vector<double> errMs;
    for (std::size_t i = 0; i < arrived; ++i) {
        const double ideal =
            double(expected[i].first - expected[0].first) * 4 * 62'500'000.0 / tempo;
        errMs.push_back((double(witness.Frame(i) - witness.Frame(0)) * 1e9 / rate - ideal) / 1e6);
    }
    std::vector<double> sorted = errMs;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const double latency = sorted[sorted.size() / 2];
    double sum = 0;
    for (double& e : errMs) {
        e = std::fabs(e - latency);
        sum += e;
    }
    const std::size_t worstAt =
        std::size_t(std::max_element(errMs.begin(), errMs.end()) - errMs.begin());
    std::sort(errMs.begin(), errMs.end());
    const double p99 = errMs[std::min(errMs.size() - 1, errMs.size() * 99 / 100)];
    // How fast the frames came on the system clock (JACK's estimate of their times).
    const double framesSeconds = double(witness.Frame(arrived - 1) - witness.Frame(0)) / rate;
    const double systemSeconds = double(witness.TimeUs(arrived - 1) - witness.TimeUs(0)) / 1e6;
    const double ppm = (framesSeconds / systemSeconds - 1) * 1e6;
    std::printf("period %4u: %zu of %zu messages arrived (%zu lost), %u played late; error "
                "against the song's time in frames, after the constant latency: mean %.4f ms, "
                "p99 %.4f ms, max %.4f ms (message %zu; the frame clock ran %+.0f ppm off the "
                "system clock; %d xruns, %lld frames skipped%s)\n",
                period, arrived, expected.size(), lost, unsigned(listener.late),
                sum / double(errMs.size()), p99, errMs.back(), worstAt, ppm, witness.Xruns(),
                static_cast<long long>(witness.Skipped()),
                listener.underran ? "; the playback queue ran dry" : "");

    return lost == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // libjack tells of every failed attempt while a server starts up: quiet.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    double seconds = 60;
    std::vector<unsigned> periods;
    std::string server = "cantorix-bench";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc)
            periods.push_back(unsigned(std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
            server = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: jack_timing [--seconds S] [--period P]... [--server NAME]\n");
            return 2;
        }
    }
    if (periods.empty())
        periods = {64, 256};
    if (seconds <= 0)
        seconds = 1;
    int status = 0;
    for (unsigned p : periods)
        status |= Run(server + "-" + std::to_string(p), p, seconds);
    return status;
}
