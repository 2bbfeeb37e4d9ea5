#include "platform/jack/jack_ports.h"

#include "platform/tsan_annotations.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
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

class CJackEndpoint;

// The one JACK client that holds all of our MIDI ports, so other programs (and their saved
// connections) always find them under the same client name, whichever devices are open. It is
// opened with the first port and closed with the last. Its process callback (JACK's real-time
// thread) runs every endpoint attached to it.
class CSharedClient {
public:
    // The client named `name`, opened when none is alive (a client whose server went away is
    // not reused). Null, with err MMSYSERR_NODRIVER, without a server.
    static std::shared_ptr<CSharedClient> Get(const std::string& name, UINT& err) {
        std::lock_guard<std::mutex> lock(Mutex());
        if (auto alive = Existing(name))
            return alive;
        auto shared = std::shared_ptr<CSharedClient>(new CSharedClient);
        shared->m_client = OpenClient(name);
        if (!shared->m_client) {
            err = MMSYSERR_NODRIVER;
            return nullptr;
        }
        jack_set_process_callback(shared->m_client, &CSharedClient::OnProcess, shared.get());
        jack_on_shutdown(shared->m_client, &CSharedClient::OnShutdown, shared.get());
        if (jack_activate(shared->m_client) != 0) {
            err = MMSYSERR_ERROR;
            return nullptr;
        }
        Registry()[name] = shared;
        return shared;
    }

    // The client of that name if one is open and its server still runs.
    static std::shared_ptr<CSharedClient> Find(const std::string& name) {
        std::lock_guard<std::mutex> lock(Mutex());
        return Existing(name);
    }

    CSharedClient(const CSharedClient&) = delete;
    CSharedClient& operator=(const CSharedClient&) = delete;
    ~CSharedClient() {
        // Closing deactivates: no process callback runs after this.
        jack_client_close(m_client);
    }

    jack_client_t* Client() const { return m_client; }
    bool Dead() const { return m_dead.load(); }
    // Periods the process callback has completed.
    std::uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }

    // Registers a port named `base`, or "base 2", "base 3", ... when that name is taken by
    // another open device.
    jack_port_t* RegisterPort(const std::string& base, bool input) {
        for (int n = 1; n <= 64; ++n) {
            const std::string name = n == 1 ? base : base + " " + std::to_string(n);
            if (jack_port_t* p = jack_port_register(m_client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                                    input ? JackPortIsInput : JackPortIsOutput, 0))
                return p;
        }
        return nullptr;
    }

    // From now on the process callback runs the endpoint every period. False when all places
    // are taken.
    bool Attach(CJackEndpoint* endpoint) {
        for (auto& slot : m_slots) {
            CJackEndpoint* expected = nullptr;
            if (slot.compare_exchange_strong(expected, endpoint))
                return true;
        }
        return false;
    }

    // When this returns the process callback no longer runs the endpoint.
    void Detach(CJackEndpoint* endpoint) {
        for (auto& slot : m_slots) {
            CJackEndpoint* expected = endpoint;
            slot.compare_exchange_strong(expected, nullptr);
        }
        // A callback that began before the change may still hold it: wait for its end.
        if (!m_inProcess.load())
            return;
        const std::uint64_t seen = Cycles();
        while (m_inProcess.load() && Cycles() == seen && !Dead())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    CSharedClient() = default;

    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, std::weak_ptr<CSharedClient>>& Registry() {
        static std::map<std::string, std::weak_ptr<CSharedClient>> r;
        return r;
    }
    static std::shared_ptr<CSharedClient> Existing(const std::string& name) {
        auto it = Registry().find(name);
        if (it == Registry().end())
            return nullptr;
        auto alive = it->second.lock();
        return alive && !alive->Dead() ? alive : nullptr;
    }

    static int OnProcess(jack_nframes_t frames, void* arg);
    static void OnShutdown(void* arg) { static_cast<CSharedClient*>(arg)->m_dead.store(true); }

    jack_client_t* m_client = nullptr;
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_inProcess{false};
    std::atomic<std::uint64_t> m_cycles{0};
    std::array<std::atomic<CJackEndpoint*>, 64> m_slots{};
};

// The full names of the server's MIDI ports with these flags, at one moment. Asked through our
// client when it is open, so listing adds no client of its own to the graph.
std::vector<std::string> SnapshotPorts(unsigned long flags, const std::string& clientName) {
    std::vector<std::string> names;
    std::shared_ptr<CSharedClient> shared = CSharedClient::Find(clientName);
    jack_client_t* c = shared ? shared->Client() : OpenClient("cantorix-probe");
    if (!c)
        return names;
    if (const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (int i = 0; ports[i]; ++i)
            if (*ports[i] && !IsOwnPortName(ports[i], clientName))
                names.emplace_back(ports[i]);
        jack_free(ports);
    }
    if (!shared)
        jack_client_close(c);
    std::sort(names.begin(), names.end());
    return names;
}

// One MIDI port of ours on the shared client. Process runs on JACK's real-time thread;
// everything else on the thread that opens and closes.
class CJackEndpoint {
public:
    CJackEndpoint() = default;
    CJackEndpoint(const CJackEndpoint&) = delete;
    CJackEndpoint& operator=(const CJackEndpoint&) = delete;
    virtual ~CJackEndpoint() { Close(); }

    // JACK's real-time thread, once per period.
    virtual void Process(jack_nframes_t frames) noexcept = 0;

protected:
    // Registers the port on the shared client and has the process callback run this endpoint.
    // MMSYSERR_NODRIVER without a server.
    UINT OpenPort(const std::string& clientName, const std::string& portName, bool input) {
        UINT err = MMSYSERR_NOERROR;
        m_shared = CSharedClient::Get(clientName, err);
        if (!m_shared)
            return err;
        m_port = m_shared->RegisterPort(portName, input);
        if (!m_port)
            return MMSYSERR_ERROR;
        if (!m_shared->Attach(this))
            return MMSYSERR_ERROR;
        m_attached = true;
        return MMSYSERR_NOERROR;
    }

    // Connects our port with `other` by name and waits until the connection is in the graph
    // the server runs (it takes effect at the start of a later period), so the first messages
    // are not lost on the way.
    UINT Connect(const std::string& other, bool input) {
        jack_client_t* client = m_shared->Client();
        const char* ours = jack_port_name(m_port);
        const int r = input ? jack_connect(client, other.c_str(), ours)
                            : jack_connect(client, ours, other.c_str());
        if (r != 0 && r != EEXIST)
            return MIDIERR_NODEVICE;
        if (!WaitUntil([&] { return jack_port_connected_to(m_port, other.c_str()) != 0; }))
            return MIDIERR_NODEVICE;
        // One whole period of ours with the connection in place.
        const std::uint64_t seen = Cycles();
        WaitUntil([&] { return Cycles() >= seen + 2; });
        return MMSYSERR_NOERROR;
    }

    // Disconnects and unregisters the port; the client closes with its last port.
    void Close() {
        if (!m_shared)
            return;
        const bool dead = m_shared->Dead();
        if (m_port && !dead)
            jack_port_disconnect(m_shared->Client(), m_port);
        if (m_attached)
            m_shared->Detach(this);
        m_attached = false;
        if (m_port && !dead)
            jack_port_unregister(m_shared->Client(), m_port);
        m_port = nullptr;
        m_shared.reset();
    }

    bool Dead() const { return !m_shared || m_shared->Dead(); }
    jack_client_t* Client() const { return m_shared ? m_shared->Client() : nullptr; }
    // Whether the port of that full name is there now. The lookup reads the graph the client
    // shares with the server (no request to it). A port-registration callback would tell the
    // same, but it makes the server wait on our client for every port any program adds or
    // removes, and a client closing meanwhile could then wait for ever.
    bool StillThere(const std::string& port) const {
        return m_shared && jack_port_by_name(m_shared->Client(), port.c_str()) != nullptr;
    }
    std::uint64_t Cycles() const { return m_shared ? m_shared->Cycles() : 0; }

    // Polls the condition until it holds, the server goes away or five seconds pass (a server
    // that stalls that long is not waited for). True when the condition held.
    template <class Condition> bool WaitUntil(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (condition())
                return true;
            if (Dead() || std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    jack_port_t* m_port = nullptr;

private:
    std::shared_ptr<CSharedClient> m_shared;
    bool m_attached = false;
};

int CSharedClient::OnProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<CSharedClient*>(arg);
    self->m_inProcess.store(true);
    for (auto& slot : self->m_slots)
        if (CJackEndpoint* endpoint = slot.load())
            endpoint->Process(frames);
    self->m_inProcess.store(false);
    self->m_cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// Records in the output ring: a short message as its length (1-3) and its bytes; a long
// message as 0, its length in three bytes (lowest first), then the bytes.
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
        m_target = target;
        m_ring = jack_ringbuffer_create(kRecordBytes * kRingRecords);
        if (!m_ring)
            return MMSYSERR_NOMEM;
        const UINT err = OpenPort(clientName, clientName + " Output", false);
        if (err != MMSYSERR_NOERROR)
            return err;
        // A long message must fit into one period's port buffer, beside the event's own header,
        // and leave the ring room for short messages.
        const std::size_t portBuffer =
            jack_port_type_get_buffer_size(Client(), JACK_DEFAULT_MIDI_TYPE);
        m_longLimit =
            UINT(std::min(portBuffer > 64 ? portBuffer - 64 : 0, kRecordBytes * kRingRecords / 2));
        return Connect(target, false);
    }

    UINT ShortMsg(DWORD msg) noexcept override {
        const int len = ShortMsgLength(BYTE(msg & 0xFF));
        if (len == 0)
            return MMSYSERR_INVALPARAM;
        const char rec[kRecordBytes] = {char(len), char(msg & 0xFF), char((msg >> 8) & 0x7F),
                                        char((msg >> 16) & 0x7F)};
        if (Dead())
            return MIDIERR_NODEVICE;
        return SendExclusively(m_busy, [&]() -> UINT {
            if (jack_ringbuffer_write_space(m_ring) < kRecordBytes)
                return MIDIERR_NOTREADY;
            // Into libjack's ring buffer (see tsan_annotations.h).
            [[maybe_unused]] CUnseenHandOff handOff;
            jack_ringbuffer_write(m_ring, rec, kRecordBytes);
            return MMSYSERR_NOERROR;
        });
    }

    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        if (!data || size == 0 || size > m_longLimit)
            return MMSYSERR_INVALPARAM;
        const char head[kRecordBytes] = {0, char(size & 0xFF), char((size >> 8) & 0xFF),
                                         char((size >> 16) & 0xFF)};
        if (Dead())
            return MIDIERR_NODEVICE;
        return SendExclusively(m_busy, [&]() -> UINT {
            if (jack_ringbuffer_write_space(m_ring) < kRecordBytes + size)
                return MIDIERR_NOTREADY;
            [[maybe_unused]] CUnseenHandOff handOff;
            jack_ringbuffer_write(m_ring, head, kRecordBytes);
            jack_ringbuffer_write(m_ring, reinterpret_cast<const char*>(data), size);
            return MMSYSERR_NOERROR;
        });
    }

    // The handle sends the note offs and controller resets; nothing more to do here.
    UINT Reset() override { return MMSYSERR_NOERROR; }

    // Gone with the server, or when the port we send to went away (its program ended).
    UINT Check() const noexcept override {
        if (Dead() || m_targetGone.load())
            return MIDIERR_NODEVICE;
        if (!StillThere(m_target)) {
            m_targetGone.store(true);
            return MIDIERR_NODEVICE;
        }
        return MMSYSERR_NOERROR;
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
        bool wrote = false;
        while (jack_ringbuffer_read_space(m_ring) >= kRecordBytes) {
            jack_ringbuffer_peek(m_ring, rec, kRecordBytes);
            if (rec[0] == 0) {
                const std::size_t size = std::size_t(BYTE(rec[1])) |
                                         std::size_t(BYTE(rec[2])) << 8 |
                                         std::size_t(BYTE(rec[3])) << 16;
                // The sender writes the bytes right after the head: wait for them.
                if (jack_ringbuffer_read_space(m_ring) < kRecordBytes + size)
                    break;
                jack_midi_data_t* at = jack_midi_event_reserve(buffer, 0, size);
                // No room left in this period: the rest waits for the next. A message that
                // does not fit even an empty buffer is dropped, so it cannot hold up the rest.
                if (!at && wrote)
                    break;
                jack_ringbuffer_read_advance(m_ring, kRecordBytes);
                if (at)
                    jack_ringbuffer_read(m_ring, reinterpret_cast<char*>(at), size);
                else
                    jack_ringbuffer_read_advance(m_ring, size);
                wrote = wrote || at;
                continue;
            }
            // A full port buffer keeps the rest for the next period.
            if (jack_midi_event_write(buffer, 0, reinterpret_cast<jack_midi_data_t*>(rec + 1),
                                      std::size_t(rec[0])) != 0)
                break;
            jack_ringbuffer_read_advance(m_ring, kRecordBytes);
            wrote = true;
        }
    }

    jack_ringbuffer_t* m_ring = nullptr;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
    std::string m_target;
    mutable std::atomic<bool> m_targetGone{false};
    UINT m_longLimit = 0; // longest message one period's port buffer carries
};

// Receives from another program's port (connected to it by name), or, without a source, is
// the port other programs connect to and play into.
class CJackInSource final : public IMidiInSource, private CJackEndpoint {
public:
    CJackInSource(std::string source, std::string clientName, std::string portName)
        : m_source(std::move(source)), m_clientName(std::move(clientName)),
          m_portName(std::move(portName)) {}
    ~CJackInSource() override { Close(); }

    UINT Open(CMidiInHandle* sink) override {
        m_sink.store(sink, std::memory_order_release);
        UINT err = OpenPort(m_clientName, m_portName, true);
        if (err == MMSYSERR_NOERROR && !m_source.empty())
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
    std::string m_portName;
    std::atomic<CMidiInHandle*> m_sink{nullptr};
};

} // namespace

bool JackServerRunning(const std::string& clientName) {
    if (!clientName.empty() && CSharedClient::Find(clientName))
        return true;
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
    return std::make_unique<CJackInSource>(port, clientName, clientName + " Recorder");
}

std::unique_ptr<IMidiInSource> MakeJackOwnInput(const std::string& clientName,
                                                const std::string& portName) {
    return std::make_unique<CJackInSource>(std::string(), clientName, portName);
}
