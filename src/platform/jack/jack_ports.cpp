#include "platform/jack/jack_ports.h"

#include "platform/clock.h"
#include "platform/jack/jack_timing.h"
#include "platform/timer.h"
#include "platform/tsan_annotations.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
        // The clock the ports' times are on; made here, not first on the process thread.
        shared->m_clock = &GetTimerService().Clock();
        shared->m_rate.store(jack_get_sample_rate(shared->m_client));
        shared->m_bufferFrames.store(jack_get_buffer_size(shared->m_client));
        jack_set_process_callback(shared->m_client, &CSharedClient::OnProcess, shared.get());
        jack_set_buffer_size_callback(shared->m_client, &CSharedClient::OnBufferSize, shared.get());
        jack_set_latency_callback(shared->m_client, &CSharedClient::OnLatency, shared.get());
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
    // The frame clock's time at `timeNs` of the program's clock, and back (see jack_timing.h);
    // the time unchanged before the first period. Real-time safe.
    std::int64_t FrameClockNs(std::int64_t timeNs) const noexcept {
        JackClockPoint point;
        return m_points.Read(point) ? JackFrameClockAt(point, timeNs) : timeNs;
    }
    std::int64_t ProgramClockNs(std::int64_t frameClockNs) const noexcept {
        JackClockPoint point;
        return m_points.Read(point) ? JackProgramClockAt(point, frameClockNs) : frameClockNs;
    }
    // The first frame of the period the server is processing, from any client's callback.
    std::int64_t PeriodFirstFrame() const noexcept {
        return m_points.Unwrap(jack_last_frame_time(m_client));
    }
    std::uint32_t Rate() const noexcept { return m_rate.load(std::memory_order_relaxed); }
    // How far ahead of their time messages for a time are handed over (see jack_timing.h).
    std::int64_t LookAheadNs() const {
        return JackLookAheadNs(m_bufferFrames.load(std::memory_order_relaxed),
                               m_rate.load(std::memory_order_relaxed));
    }
    jack_nframes_t LookAheadFrames() const {
        const std::uint64_t rate = m_rate.load(std::memory_order_relaxed);
        return jack_nframes_t((std::uint64_t(LookAheadNs()) * rate + 500'000'000) / 1'000'000'000);
    }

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
        // A latency callback (JACK's notification thread) that read the slot before the change
        // is a few instructions from its end.
        while (m_inLatency.load() != 0 && !Dead())
            std::this_thread::yield();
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
    static int OnBufferSize(jack_nframes_t frames, void* arg) {
        static_cast<CSharedClient*>(arg)->m_bufferFrames.store(frames);
        return 0;
    }
    static void OnLatency(jack_latency_callback_mode_t mode, void* arg);
    static void OnShutdown(void* arg) { static_cast<CSharedClient*>(arg)->m_dead.store(true); }
    // This period's frames on the program's clock (smoothed), JACK's frame time of its first
    // frame, and when this callback began (the period started no later: JACK's own times for
    // it are its estimates, which can lie after the real start for a while).
    JackCycle CycleTimes(jack_nframes_t frames, jack_nframes_t& firstFrame,
                         std::int64_t& observedNs) noexcept;

    jack_client_t* m_client = nullptr;
    const IClock* m_clock = nullptr;
    std::atomic<jack_nframes_t> m_rate{48000};
    std::atomic<jack_nframes_t> m_bufferFrames{256};
    std::int64_t m_clockOffsetNs = 0; // process thread: our clock minus JACK's, in ns
    bool m_haveOffset = false;
    CJackCycleClock m_cycleClock; // process thread
    CJackClockPoints m_points;    // written by the process thread
    CJackEarliestLine m_handOver; // process thread
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_inProcess{false};
    std::atomic<int> m_inLatency{0};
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

    // JACK's real-time thread, once per period: the period on the program's clock and on the
    // frame clock.
    virtual void Process(jack_nframes_t frames, const JackCycle& cycle,
                         const JackCycle& onFrames) noexcept = 0;
    // JACK's thread for latency changes: sets the port's latency range of that mode.
    virtual void Latency(jack_latency_callback_mode_t) noexcept {}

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
    const CSharedClient* Shared() const { return m_shared.get(); }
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

JackCycle CSharedClient::CycleTimes(jack_nframes_t frames, jack_nframes_t& firstFrame,
                                    std::int64_t& observedNs) noexcept {
    JackCycle cycle;
    cycle.frames = frames;
    // JACK's own clock (jack_get_time) and ours are both monotonic; the offset between them is
    // read each period between two readings of ours, and kept when those came close together.
    const std::int64_t before = m_clock->NowNs();
    const std::int64_t jackNs = std::int64_t(jack_get_time()) * 1000;
    const std::int64_t after = m_clock->NowNs();
    if (!m_haveOffset || after - before < 20'000) {
        m_clockOffsetNs = before + (after - before) / 2 - jackNs;
        m_haveOffset = true;
    }
    firstFrame = 0;
    jack_time_t firstUs = 0, nextUs = 0;
    float periodUs = 0;
    if (jack_get_cycle_times(m_client, &firstFrame, &firstUs, &nextUs, &periodUs) == 0 &&
        nextUs > firstUs) {
        cycle = m_cycleClock.Update(
            firstFrame, frames, std::int64_t(firstUs) * 1000 + m_clockOffsetNs,
            std::int64_t(nextUs - firstUs) * 1000, m_rate.load(std::memory_order_relaxed));
    } else {
        const jack_nframes_t rate = m_rate.load(std::memory_order_relaxed);
        cycle.startNs = before;
        cycle.periodNs = rate ? std::int64_t(frames) * 1'000'000'000 / rate : 1'000'000;
        firstFrame = jack_last_frame_time(m_client);
    }
    observedNs = before;
    return cycle;
}

void CSharedClient::OnLatency(jack_latency_callback_mode_t mode, void* arg) {
    auto* self = static_cast<CSharedClient*>(arg);
    // Announced before the slots are read, so Detach can wait for the end (see there).
    self->m_inLatency.fetch_add(1);
    for (auto& slot : self->m_slots)
        if (CJackEndpoint* endpoint = slot.load())
            endpoint->Latency(mode);
    self->m_inLatency.fetch_sub(1);
}

int CSharedClient::OnProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<CSharedClient*>(arg);
    self->m_inProcess.store(true);
    jack_nframes_t first = 0;
    std::int64_t observed = 0;
    const JackCycle cycle = self->CycleTimes(frames, first, observed);
    const jack_nframes_t rate = self->m_rate.load(std::memory_order_relaxed);
    // Inputs are stamped by the smoothed times; the frame clock is mapped by the earliest line,
    // which messages for a time are handed over by.
    const std::int64_t counted = self->m_points.Count(first);
    self->m_points.Publish(
        counted,
        self->m_handOver.Update(counted, frames, observed, rate, self->m_cycleClock.PeriodNs()),
        rate);
    const JackCycle onFrames = JackFrameClockCycle(counted, frames, rate);
    for (auto& slot : self->m_slots)
        if (CJackEndpoint* endpoint = slot.load())
            endpoint->Process(frames, cycle, onFrames);
    self->m_inProcess.store(false);
    self->m_cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// The port buffer of one period, for the timing core.
class CJackPortBuffer final : public IJackMidiBuffer {
public:
    explicit CJackPortBuffer(void* buffer) : m_buffer(buffer) {}
    bool Write(std::uint32_t offset, const BYTE* data, std::size_t size) noexcept override {
        // The buffer goes to the clients after ours in JACK's graph.
        [[maybe_unused]] CUnseenHandOff handOff;
        return jack_midi_event_write(m_buffer, offset, data, size) == 0;
    }

private:
    void* m_buffer;
};

class CJackOutPort final : public IMidiOutPort, private CJackEndpoint {
public:
    ~CJackOutPort() override {
        // What was sent last (the reset's note offs, the last notes of the song) must still
        // reach the port.
        if (m_queue && m_port)
            Drain();
        Close(); // no process callback runs after this
    }

    UINT Open(const std::string& target, const std::string& clientName) {
        m_target = target;
        try {
            m_queue = std::make_unique<CJackOutQueue>();
        } catch (const std::bad_alloc&) {
            return MMSYSERR_NOMEM;
        }
        const UINT err = OpenPort(clientName, clientName + " Output", false);
        if (err != MMSYSERR_NOERROR)
            return err;
        // Our latency callback sets the port's latency range (see Latency).
        jack_recompute_total_latencies(Shared()->Client());
        return Connect(target, false);
    }

    UINT ShortMsg(DWORD msg) noexcept override {
        BYTE bytes[3];
        return Send(bytes, std::size_t(ShortMsgBytes(msg, bytes)), std::nullopt);
    }

    // The message is heard one look-ahead after `timeNs` of the frame clock, at its frame: the
    // playback's chain of timer expiries gives each message its time on that clock, so what
    // arrives keeps the song's spacing to the frame whatever the expiries' wake-up jitter and
    // whatever rate the frames run at against the system clock.
    UINT ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept override {
        BYTE bytes[3];
        return Send(bytes, std::size_t(ShortMsgBytes(msg, bytes)), timeNs);
    }

    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        return ValidSysEx(data, size) ? Send(data, size, std::nullopt) : MMSYSERR_INVALPARAM;
    }

    UINT LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept override {
        return ValidSysEx(data, size) ? Send(data, size, timeNs) : MMSYSERR_INVALPARAM;
    }

    // Called before the handle sends its note offs and controller resets: what the playback
    // handed over and is still waiting for its frame goes out at once ahead of them, without
    // its note-ons, so the stop is heard at once and no note starts after it.
    UINT Reset() override {
        if (m_queue)
            m_queue->FlushTimed();
        return MMSYSERR_NOERROR;
    }

    DWORD TakeLateCount() noexcept override {
        return m_queue ? m_queue->TakeLate() + m_queue->TakeLost() : 0;
    }

    std::int64_t LookAheadNs() const noexcept override {
        return Shared() ? Shared()->LookAheadNs() : 0;
    }

    bool PlayedAll() const noexcept override { return !m_queue || Dead() || m_queue->Idle(); }

    // Messages for a time are placed by the server's frames (see jack_timing.h).
    std::int64_t PortClockNs(std::int64_t timeNs) const noexcept override {
        return Shared() ? Shared()->FrameClockNs(timeNs) : timeNs;
    }
    std::int64_t ProgramClockNs(std::int64_t portNs) const noexcept override {
        return Shared() ? Shared()->ProgramClockNs(portNs) : portNs;
    }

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
    // A message's `size` bytes (none: it is no message) go to the queue: at once, or with a
    // time at the frame one look-ahead after it.
    UINT Send(const BYTE* bytes, std::size_t size, std::optional<std::int64_t> timeNs) noexcept {
        if (size == 0)
            return MMSYSERR_INVALPARAM;
        if (Dead())
            return MIDIERR_NODEVICE;
        if (!timeNs)
            return m_queue->SendNow(bytes, size);
        return m_queue->SendAt(*timeNs + Shared()->LookAheadNs(), bytes, size);
    }

    // A long message that fits the queue: normally a whole system exclusive message, but a
    // file's escape bytes (one packet of a message sent in pieces) go out as they stand too.
    static bool ValidSysEx(const BYTE* data, UINT size) noexcept {
        return data && size >= 1 && size <= CMidiRecordRing::kMaxMessageBytes;
    }

    // Waits until the process callback has written everything queued (timed messages up to
    // their frames) and the period that wrote the last of it has ended.
    void Drain() {
        if (!WaitUntil([&] { return m_queue->Idle(); }))
            return;
        const std::uint64_t seen = Cycles();
        WaitUntil([&] { return Cycles() > seen; });
    }

    void Process(jack_nframes_t frames, const JackCycle&,
                 const JackCycle& onFrames) noexcept override {
        void* buffer = jack_port_get_buffer(m_port, frames);
        jack_midi_clear_buffer(buffer);
        CJackPortBuffer out(buffer);
        m_queue->Process(onFrames, out);
    }

    // What this port plays is a look-ahead later than the time it stands for: peers that
    // record or align it subtract that.
    void Latency(jack_latency_callback_mode_t mode) noexcept override {
        if (mode != JackCaptureLatency || !Shared())
            return;
        const jack_nframes_t frames = Shared()->LookAheadFrames();
        jack_latency_range_t range{frames, frames};
        jack_port_set_latency_range(m_port, JackCaptureLatency, &range);
    }

    std::unique_ptr<CJackOutQueue> m_queue;
    std::string m_target;
    mutable std::atomic<bool> m_targetGone{false};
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
    // Each message is stamped with the time of its frame, not with the moment this runs.
    void Process(jack_nframes_t frames, const JackCycle& cycle,
                 const JackCycle&) noexcept override {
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
            sink->DeliverAtNs(DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16,
                              JackFrameTime(cycle, ev.time));
        }
    }

    std::string m_source;
    std::string m_clientName;
    std::string m_portName;
    std::atomic<CMidiInHandle*> m_sink{nullptr};
};

} // namespace

namespace {

class CJackFrameClock final : public IJackFrameClock {
public:
    explicit CJackFrameClock(std::shared_ptr<CSharedClient> shared) : m_shared(std::move(shared)) {}
    std::int64_t PeriodFirstFrame() const noexcept override { return m_shared->PeriodFirstFrame(); }
    std::uint32_t Rate() const noexcept override { return m_shared->Rate(); }
    std::int64_t FrameClockNs(std::int64_t timeNs) const noexcept override {
        return m_shared->FrameClockNs(timeNs);
    }
    std::int64_t ProgramClockNs(std::int64_t frameClockNs) const noexcept override {
        return m_shared->ProgramClockNs(frameClockNs);
    }
    std::int64_t LookAheadNs() const noexcept override { return m_shared->LookAheadNs(); }

private:
    std::shared_ptr<CSharedClient> m_shared;
};

} // namespace

std::shared_ptr<IJackFrameClock> OpenJackFrameClock(const std::string& clientName) {
    UINT err = MMSYSERR_NOERROR;
    std::shared_ptr<CSharedClient> shared = CSharedClient::Get(clientName, err);
    if (!shared)
        return nullptr;
    // Its periods are published from the next cycle on: wait for one, so the clock is ready.
    const std::uint64_t seen = shared->Cycles();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (shared->Cycles() < seen + 2 && !shared->Dead() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_shared<CJackFrameClock>(std::move(shared));
}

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
