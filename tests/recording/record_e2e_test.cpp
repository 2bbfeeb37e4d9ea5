// End to end on a JACK server with the dummy driver: this test is a second JACK client that
// plays notes into Cantorix's own input port while `cantorix-cli record` runs, and listens on
// the port that cantorix-cli was given as its output. The saved file must hold the notes at
// the ticks they were played, and the notes must have been echoed (MIDI thru) to the output.
#include "midifile/midi_file.h"
#include "platform/midi_devices.h"
#include "platform/test/jack_witness.h"
#include "song/song.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Timed {
    jack_nframes_t frame;
    BYTE bytes[3];
};

// The JACK client: plays a schedule into "play" and keeps what arrives on "echo", with the
// frame time of each. Everything is preallocated; the process callback only copies.
class JackPeer {
public:
    bool Open() {
        if (!m_jack.Open("rec-e2e"))
            return false;
        m_echo = m_jack.AddPort("echo", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        return m_echo && m_jack.Activate(&JackPeer::Process, this);
    }
    bool AddPlayPort() {
        m_play = m_jack.AddPort("play", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        m_playReady.store(m_play != nullptr);
        return m_play != nullptr;
    }
    // Full names of the MIDI input ports whose names match `pattern`.
    std::vector<std::string> InputPorts(const char* pattern) {
        return FindPorts(m_jack.Get(), pattern, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    }
    bool Connect(const std::string& to) {
        return jack_connect(m_jack.Get(), jack_port_name(m_play), to.c_str()) == 0;
    }
    // Schedules the messages at the given milliseconds from `startFrame`.
    void Schedule(jack_nframes_t startFrame, const std::vector<std::pair<double, DWORD>>& notes) {
        for (const auto& [ms, msg] : notes) {
            Timed t{startFrame + jack_nframes_t(ms * Rate() / 1000.0),
                    {BYTE(msg), BYTE(msg >> 8), BYTE(msg >> 16)}};
            m_schedule[m_scheduled++] = t;
        }
        m_armed.store(true, std::memory_order_release);
    }
    jack_nframes_t Now() const { return jack_frame_time(m_jack.Get()); }
    double Rate() const { return m_jack.Rate(); }
    double PeriodMs() const { return 1000.0 * jack_get_buffer_size(m_jack.Get()) / Rate(); }
    bool AllSent() const { return m_sent.load() == m_scheduled; }
    // When message i went out, on the monotonic clock that also stamps MIDI input. (The dummy
    // driver's frame clock need not keep pace with it on a loaded machine.)
    std::int64_t SentNs(std::size_t i) const { return m_sentNs[i]; }
    std::vector<Timed> Echoed() const {
        return {m_echoed, m_echoed + std::min<std::size_t>(m_echoCount.load(), kMax)};
    }

private:
    static int Process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackPeer*>(arg);
        const jack_nframes_t now = jack_last_frame_time(self->m_jack.Get());
        ForEachMidiEvent(self->m_echo, n, [self, now](const jack_midi_event_t& ev) {
            const std::size_t k = self->m_echoCount.load(std::memory_order_relaxed);
            if (ev.size == 0 || ev.size > 3 || k >= kMax)
                return;
            Timed& t = self->m_echoed[k];
            t.frame = now + ev.time;
            std::memset(t.bytes, 0, 3);
            CopyEventBytes(ev, t.bytes, ev.size);
            self->m_echoCount.store(k + 1, std::memory_order_release);
        });
        if (!self->m_playReady.load(std::memory_order_acquire))
            return 0;
        void* play = jack_port_get_buffer(self->m_play, n);
        jack_midi_clear_buffer(play);
        if (!self->m_armed.load(std::memory_order_acquire))
            return 0;
        std::size_t s = self->m_sent.load(std::memory_order_relaxed);
        while (s < self->m_scheduled && self->m_schedule[s].frame < now + n) {
            const Timed& t = self->m_schedule[s];
            const jack_nframes_t offset = t.frame > now ? t.frame - now : 0;
            jack_midi_event_write(play, offset, t.bytes, 3);
            self->m_sentNs[s] = MonotonicNs();
            ++s;
        }
        self->m_sent.store(s, std::memory_order_release);
        return 0;
    }

    static constexpr std::size_t kMax = 4096;
    jack_port_t* m_echo = nullptr;
    jack_port_t* m_play = nullptr;
    std::atomic<bool> m_playReady{false};
    std::atomic<bool> m_armed{false};
    Timed m_schedule[64] = {};
    std::int64_t m_sentNs[64] = {};
    std::size_t m_scheduled = 0;
    std::atomic<std::size_t> m_sent{0};
    Timed m_echoed[kMax] = {};
    std::atomic<std::size_t> m_echoCount{0};
    CJackTestClient m_jack; // last: closes first
};

// cantorix-cli as a child process with its standard output in a pipe.
class Child {
public:
    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
        return rc == 0;
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    // Reads output until it contains `text` or the timeout passes.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[256];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return false;
            output.append(buf, std::size_t(n));
        }
        return true;
    }
    void Signal(int sig) { kill(m_pid, sig); }
    // The exit status, or -1 when the child did not end in time.
    int Wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // Collect what is left: the pipe ends with the child.
                char buf[256];
                for (ssize_t n; (n = read(m_out, buf, sizeof buf)) > 0;)
                    output.append(buf, std::size_t(n));
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string output;

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

TEST(RecordEndToEnd, NotesPlayedIntoTheInputAreSavedWherePlayedAndEchoed) {
    setenv("CANTORIX_MIDI_BACKENDS", "jack", 1);
    setenv("CANTORIX_AUDIO_DRIVER", "none", 1);
    JackPeer peer;
    ASSERT_TRUE(peer.Open()) << "the JACK server of the jack_server fixture is not running";

    // Cantorix's name for our echo port, as an output device.
    std::string output;
    for (const MidiDeviceInfo& d : ListMidiOutDevices()) {
        if (d.name.find("rec-e2e") != std::string::npos ||
            d.detail.find("rec-e2e:echo") != std::string::npos)
            output = d.name;
    }
    ASSERT_FALSE(output.empty()) << "cantorix does not list the port rec-e2e:echo";

    char dir[] = "/tmp/cantorix-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string outPath = std::string(dir) + "/take.mid";
    const std::vector<std::string> before = peer.InputPorts("Cantorix Input");
    Child cli;
    // Track 4 records on channel 4; the recording starts on beat 3 of measure 2 (tick 1440).
    ASSERT_TRUE(cli.Start({CANTORIX_CLI, "record", outPath, "--from", "2:3", "--seconds", "4",
                           "--track", "4", "--device", output}));
    ASSERT_TRUE(cli.WaitFor("Recording from 2:3:0", 15s)) << cli.output;
    const std::int64_t seenNs = MonotonicNs();

    // Our play port appears only now, after cantorix-cli took its device list, so the notes
    // reach it through its own input port alone.
    ASSERT_TRUE(peer.AddPlayPort());
    // Cantorix's own input port: the one that was not there before cantorix-cli started.
    std::string input;
    for (int i = 0; i < 100 && input.empty(); ++i) {
        for (const std::string& name : peer.InputPorts("Cantorix Input")) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                input = name;
        }
        if (input.empty())
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(input.empty());
    ASSERT_TRUE(peer.Connect(input));

    // Four notes half a second apart on channel 1, the first 0.3 s from now.
    const jack_nframes_t first = peer.Now() + jack_nframes_t(0.3 * peer.Rate());
    std::vector<std::pair<double, DWORD>> notes;
    for (int i = 0; i < 4; ++i) {
        notes.push_back({500.0 * i, DWORD(0x90 | (60 + i) << 8 | 100 << 16)});
        notes.push_back({500.0 * i + 250.0, DWORD(0x80 | (60 + i) << 8 | 64 << 16)});
    }
    peer.Schedule(first, notes);
    for (int i = 0; i < 300 && !peer.AllSent(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(peer.AllSent());

    ASSERT_EQ(cli.Wait(20s), 0) << cli.output;

    CSong song;
    song.InitNew();
    CMidiFile file;
    ASSERT_TRUE(file.Read(song, outPath));
    std::vector<const CMidiEvent*> recorded;
    for (const CMidiEvent& e : song.GetTrack(4)->GetEventList()) {
        if ((e.GetStatus() & 0xE0) == 0x80) // notes only
            recorded.push_back(&e);
    }
    ASSERT_EQ(recorded.size(), notes.size()) << cli.output;

    // One tick is 1000 / 480 ms at 120 in 4/4. Input is stamped in the JACK cycle that
    // delivers it: the same cycle in which this client wrote it (we feed Cantorix's port, so we
    // run before it), or one later when the two clients' cycles fall apart; the stamp is a whole
    // millisecond. So a note may land up to one period and 1 ms late against the moment it was
    // written, and the distance of two notes may be off by that much either way. On a loaded
    // machine a JACK cycle itself can come late, so allow 25 ms more: this test is about where
    // notes land (a beat is 240 ticks), the latency is measured in the benchmarks.
    const double msPerTick = 60000.0 / (240.0 * 120.0);
    const double tolerance = (peer.PeriodMs() + 1.0 + 25.0) / msPerTick + 1.0;
    auto msBetween = [](std::int64_t a, std::int64_t b) { return double(b - a) / 1e6; };
    for (std::size_t i = 1; i < recorded.size(); ++i) {
        const double want = msBetween(peer.SentNs(0), peer.SentNs(i)) / msPerTick;
        const double got = double(recorded[i]->GetTime()) - double(recorded[0]->GetTime());
        EXPECT_NEAR(got, want, tolerance) << "note " << i;
        EXPECT_EQ(recorded[i]->GetData1(), BYTE(notes[i].second >> 8));
    }
    // The first note lies where it was played after the start at tick 1440. The recording
    // started before its line was printed and read here, by no more than a scheduling delay
    // (allowed: 100 ms).
    const double startTick = 1440.0;
    const double sentMs = msBetween(seenNs, peer.SentNs(0));
    EXPECT_GE(double(recorded[0]->GetTime()), startTick + sentMs / msPerTick - tolerance);
    EXPECT_LE(double(recorded[0]->GetTime()), startTick + (sentMs + 100.0) / msPerTick + tolerance);

    // MIDI thru: every note came back on the output, moved to track 4's channel.
    std::vector<DWORD> echoed;
    for (const Timed& t : peer.Echoed()) {
        if ((t.bytes[0] & 0x0F) == 3 && (t.bytes[0] & 0xE0) == 0x80)
            echoed.push_back(DWORD(t.bytes[0]) | DWORD(t.bytes[1]) << 8);
    }
    ASSERT_EQ(echoed.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(echoed[i], ((notes[i].second & 0xFFFF) | 3));
    unlink(outPath.c_str());
    rmdir(dir);
}

TEST(RecordEndToEnd, AClosedTerminalOrAnInterruptEndsTheRecordingAndSavesIt) {
    setenv("CANTORIX_MIDI_BACKENDS", "jack", 1);
    setenv("CANTORIX_AUDIO_DRIVER", "none", 1);
    char dir[] = "/tmp/cantorix-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string outPath = std::string(dir) + "/take.mid";
    for (int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        unlink(outPath.c_str());
        Child cli;
        ASSERT_TRUE(cli.Start({CANTORIX_CLI, "record", outPath}));
        ASSERT_TRUE(cli.WaitFor("Recording from 1:1:0", 15s)) << cli.output;
        cli.Signal(sig);
        EXPECT_EQ(cli.Wait(20s), 0) << cli.output;
        EXPECT_NE(cli.output.find("saved " + outPath), std::string::npos) << cli.output;
        CSong song;
        song.InitNew();
        CMidiFile file;
        EXPECT_TRUE(file.Read(song, outPath));
    }
    unlink(outPath.c_str());
    rmdir(dir);
}

} // namespace
