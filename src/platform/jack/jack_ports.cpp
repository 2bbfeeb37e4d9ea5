#include "platform/jack/jack_ports.h"

#include "platform/tsan_annotations.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

void QuietJack(const char*) {}

// libjack prints to standard error when no server runs; a sequencer that simply finds no
// ports should not.
void SilenceJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
    });
}

jack_client_t* OpenClient(const std::string& name) {
    SilenceJack();
    // The server makes a taken name unique in one request and registers it in the next: when
    // another program opens a client of the same name between the two, this open fails with a
    // server error and is tried again.
    for (int attempt = 1;; ++attempt) {
        jack_status_t status{};
        jack_client_t* c = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (c || !(status & JackServerError) || attempt == 5)
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
}

// The full names of the server's MIDI ports with these flags, at one moment.
std::vector<std::string> SnapshotPorts(unsigned long flags, const std::string& clientName) {
    std::vector<std::string> names;
    jack_client_t* c = OpenClient("cantorix-probe");
    if (!c)
        return names;
    if (const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (int i = 0; ports[i]; ++i)
            if (*ports[i] && !IsOwnPortName(ports[i], clientName))
                names.emplace_back(ports[i]);
        jack_free(ports);
    }
    jack_client_close(c);
    std::sort(names.begin(), names.end());
    return names;
}

// A client of our own with one MIDI port. The process callback runs on JACK's real-time
// thread; everything else on the thread that opens and closes.
class CJackEndpoint {
public:
    CJackEndpoint() = default;
    CJackEndpoint(const CJackEndpoint&) = delete;
    CJackEndpoint& operator=(const CJackEndpoint&) = delete;
    virtual ~CJackEndpoint() { Close(); }

protected:
    // Opens the client, registers the port and activates. MMSYSERR_NODRIVER without a server.
    UINT OpenClientAndPort(const std::string& clientName, const std::string& portName, bool input) {
        m_client = OpenClient(clientName);
        if (!m_client)
            return MMSYSERR_NODRIVER;
        m_port = jack_port_register(m_client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                    input ? JackPortIsInput : JackPortIsOutput, 0);
        if (!m_port)
            return MMSYSERR_ERROR;
        jack_set_process_callback(m_client, &CJackEndpoint::OnProcess, this);
        jack_on_shutdown(m_client, &CJackEndpoint::OnShutdown, this);
        if (jack_activate(m_client) != 0)
            return MMSYSERR_ERROR;
        m_active = true;
        return MMSYSERR_NOERROR;
    }

    // Connects our port with `other` by name and waits until the connection is in the graph
    // the server runs (it takes effect at the start of a later period), so the first messages
    // are not lost on the way.
    UINT Connect(const std::string& other, bool input) {
        const char* ours = jack_port_name(m_port);
        const int r = input ? jack_connect(m_client, other.c_str(), ours)
                            : jack_connect(m_client, ours, other.c_str());
        if (r != 0 && r != EEXIST)
            return MIDIERR_NODEVICE;
        if (!WaitUntil([&] { return jack_port_connected_to(m_port, other.c_str()) != 0; }))
            return MIDIERR_NODEVICE;
        // One whole period of ours with the connection in place.
        const std::uint64_t seen = Cycles();
        WaitUntil([&] { return Cycles() >= seen + 2; });
        return MMSYSERR_NOERROR;
    }

    void Close() {
        if (!m_client)
            return;
        if (m_active && !m_dead.load())
            jack_deactivate(m_client);
        m_active = false;
        jack_client_close(m_client);
        m_client = nullptr;
        m_port = nullptr;
    }

    // JACK's real-time thread, once per period.
    virtual void Process(jack_nframes_t frames) noexcept = 0;

    // Periods our process callback has completed.
    std::uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }

    // Polls the condition until it holds, the server goes away or five seconds pass (a server
    // that stalls that long is not waited for). True when the condition held.
    template <class Condition> bool WaitUntil(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (condition())
                return true;
            if (m_dead.load() || std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    jack_port_t* m_port = nullptr;
    std::atomic<bool> m_dead{false};

private:
    static int OnProcess(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CJackEndpoint*>(arg);
        self->Process(frames);
        self->m_cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }
    static void OnShutdown(void* arg) { static_cast<CJackEndpoint*>(arg)->m_dead.store(true); }

    jack_client_t* m_client = nullptr;
    bool m_active = false;
    std::atomic<std::uint64_t> m_cycles{0};
};

// Records in the output ring: length (1-3), then the bytes.
constexpr std::size_t kRecordBytes = 4;
constexpr std::size_t kRingRecords = 8192;

class CJackOutPort final : public IMidiOutPort, private CJackEndpoint {
public:
    ~CJackOutPort() override {
        // What was sent last (the reset's note offs) must still reach the port.
        if (m_ring && m_port)
            Drain();
        Close(); // no process callback runs after this
        if (m_ring)
            jack_ringbuffer_free(m_ring);
    }

    UINT Open(const std::string& target, const std::string& clientName) {
        m_ring = jack_ringbuffer_create(kRecordBytes * kRingRecords);
        if (!m_ring)
            return MMSYSERR_NOMEM;
        const UINT err = OpenClientAndPort(clientName, clientName + " Output", false);
        return err != MMSYSERR_NOERROR ? err : Connect(target, false);
    }

    UINT ShortMsg(DWORD msg) noexcept override {
        const int len = ShortMsgLength(BYTE(msg & 0xFF));
        if (len == 0)
            return MMSYSERR_INVALPARAM;
        const char rec[kRecordBytes] = {char(len), char(msg & 0xFF), char((msg >> 8) & 0x7F),
                                        char((msg >> 16) & 0x7F)};
        if (m_dead.load(std::memory_order_relaxed))
            return MIDIERR_NODEVICE;
        for (int spin = 0; spin < 200; ++spin) {
            if (!m_busy.test_and_set(std::memory_order_acquire)) {
                UINT r = MIDIERR_NOTREADY;
                if (jack_ringbuffer_write_space(m_ring) >= kRecordBytes) {
                    // Into libjack's ring buffer (see tsan_annotations.h).
                    [[maybe_unused]] CUnseenHandOff handOff;
                    jack_ringbuffer_write(m_ring, rec, kRecordBytes);
                    r = MMSYSERR_NOERROR;
                }
                m_busy.clear(std::memory_order_release);
                return r;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return MIDIERR_NOTREADY;
    }

    // The handle sends the note offs and controller resets; nothing more to do here.
    UINT Reset() override {
        return MMSYSERR_NOERROR;
    }

    UINT Check() const noexcept override {
        return m_dead.load(std::memory_order_relaxed) ? MIDIERR_NODEVICE : MMSYSERR_NOERROR;
    }

private:
    // Waits until the process callback has taken everything out of the ring and the period
    // that wrote the last of it has ended.
    void Drain() {
        if (!WaitUntil([&] {
                [[maybe_unused]] CUnseenHandOff handOff; // libjack's ring buffer indexes
                return jack_ringbuffer_read_space(m_ring) == 0;
            }))
            return;
        const std::uint64_t seen = Cycles();
        WaitUntil([&] { return Cycles() > seen; });
    }

    void Process(jack_nframes_t frames) noexcept override {
        void* buffer = jack_port_get_buffer(m_port, frames);
        jack_midi_clear_buffer(buffer);
        [[maybe_unused]] CUnseenHandOff handOff;
        char rec[kRecordBytes];
        while (jack_ringbuffer_read_space(m_ring) >= kRecordBytes) {
            jack_ringbuffer_peek(m_ring, rec, kRecordBytes);
            // A full port buffer keeps the rest for the next period.
            if (jack_midi_event_write(buffer, 0, reinterpret_cast<jack_midi_data_t*>(rec + 1),
                                      std::size_t(rec[0])) != 0)
                break;
            jack_ringbuffer_read_advance(m_ring, kRecordBytes);
        }
    }

    jack_ringbuffer_t* m_ring = nullptr;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

class CJackInSource final : public IMidiInSource, private CJackEndpoint {
public:
    CJackInSource(std::string source, std::string clientName)
        : m_source(std::move(source)), m_clientName(std::move(clientName)) {}
    ~CJackInSource() override { Close(); }

    UINT Open(CMidiInHandle* sink) override {
        m_sink.store(sink, std::memory_order_release);
        UINT err = OpenClientAndPort(m_clientName, m_clientName + " Recorder", true);
        if (err == MMSYSERR_NOERROR)
            err = Connect(m_source, true);
        if (err != MMSYSERR_NOERROR)
            CJackEndpoint::Close();
        return err;
    }

    void Close() override { CJackEndpoint::Close(); }

private:
    void Process(jack_nframes_t frames) noexcept override {
        CMidiInHandle* sink = m_sink.load(std::memory_order_acquire);
        void* buffer = jack_port_get_buffer(m_port, frames);
        const jack_nframes_t n = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size == 0 || ev.size > 3)
                continue;
            // The port buffer comes from the client before ours in JACK's graph.
            BYTE bytes[3] = {};
            {
                [[maybe_unused]] CUnseenHandOff handOff;
                std::memcpy(bytes, ev.buffer, ev.size);
            }
            // System exclusive is not a short message; timing clock and active sensing are.
            if (ShortMsgLength(bytes[0]) != int(ev.size))
                continue;
            sink->Deliver(DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16);
        }
    }

    std::string m_source;
    std::string m_clientName;
    std::atomic<CMidiInHandle*> m_sink{nullptr};
};

} // namespace

bool JackServerRunning() {
    jack_client_t* client = OpenClient("cantorix-probe");
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

std::vector<MidiOutEntry> ListJackOutputs(const std::string& clientName) {
    std::vector<MidiOutEntry> entries;
    for (const std::string& port : SnapshotPorts(JackPortIsInput, clientName)) {
        MidiOutEntry e;
        e.name = "JACK: " + port;
        e.backend = "jack";
        e.detail = port;
        e.open = [port, clientName](UINT& err) { return OpenJackOut(port, clientName, err); };
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<MidiInEntry> ListJackInputs(const std::string& clientName) {
    std::vector<MidiInEntry> entries;
    for (const std::string& port : SnapshotPorts(JackPortIsOutput, clientName)) {
        MidiInEntry e;
        e.name = "JACK: " + port;
        e.backend = "jack";
        e.detail = port;
        e.open = [port, clientName](UINT&) { return MakeJackIn(port, clientName); };
        entries.push_back(std::move(e));
    }
    return entries;
}

std::unique_ptr<IMidiOutPort> OpenJackOut(const std::string& port, const std::string& clientName,
                                          UINT& err) {
    auto out = std::make_unique<CJackOutPort>();
    err = out->Open(port, clientName);
    if (err != MMSYSERR_NOERROR)
        return nullptr;
    return out;
}

std::unique_ptr<IMidiInSource> MakeJackIn(const std::string& port, const std::string& clientName) {
    return std::make_unique<CJackInSource>(port, clientName);
}
