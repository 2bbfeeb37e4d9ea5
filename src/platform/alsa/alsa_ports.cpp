#include "platform/alsa/alsa_ports.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints to standard error when there is no sequencer; a sequencer program that simply
// finds no ports should not.
void SilenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

struct AlsaPort {
    int client = 0;
    int port = 0;
    std::string name; // "client:port", the identity checked when opening
};

// "client:port" of the port at this address, or empty when there is none.
std::string NameAt(snd_seq_t* seq, int client, int port) {
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    if (snd_seq_get_any_client_info(seq, client, cinfo) < 0 ||
        snd_seq_get_any_port_info(seq, client, port, pinfo) < 0)
        return {};
    return std::string(snd_seq_client_info_get_name(cinfo)) + ":" +
           snd_seq_port_info_get_name(pinfo);
}

// Every MIDI port with these capabilities, in one pass over the clients.
std::vector<AlsaPort> SnapshotPorts(unsigned caps, const std::string& clientName) {
    SilenceAlsa();
    std::vector<AlsaPort> ports;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return ports;
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq, cinfo) >= 0) {
        const int client = snd_seq_client_info_get_client(cinfo);
        if (client == SND_SEQ_CLIENT_SYSTEM)
            continue;
        const std::string clientLabel = snd_seq_client_info_get_name(cinfo);
        snd_seq_port_info_set_client(pinfo, client);
        snd_seq_port_info_set_port(pinfo, -1);
        while (snd_seq_query_next_port(seq, pinfo) >= 0) {
            const unsigned type = snd_seq_port_info_get_type(pinfo);
            if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH |
                          SND_SEQ_PORT_TYPE_APPLICATION)))
                continue;
            if ((snd_seq_port_info_get_capability(pinfo) & caps) != caps)
                continue;
            AlsaPort p;
            p.client = client;
            p.port = snd_seq_port_info_get_port(pinfo);
            p.name = clientLabel + ":" + snd_seq_port_info_get_name(pinfo);
            if (!IsOwnPortName(p.name, clientName))
                ports.push_back(std::move(p));
        }
    }
    snd_seq_close(seq);
    std::sort(ports.begin(), ports.end(), [](const AlsaPort& a, const AlsaPort& b) {
        return a.name != b.name
                   ? a.name < b.name
                   : std::make_pair(a.client, a.port) < std::make_pair(b.client, b.port);
    });
    return ports;
}

// Opens a sequencer client named clientName with one port of ours, subscribed to or from the
// listed port. The port at the address must bear the listed name before and after subscribing.
UINT OpenConnected(const AlsaPort& target, const std::string& clientName,
                   const std::string& portName, bool input, snd_seq_t** seqOut, int* portOut) {
    SilenceAlsa();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", input ? SND_SEQ_OPEN_INPUT : SND_SEQ_OPEN_OUTPUT,
                     SND_SEQ_NONBLOCK) < 0)
        return MMSYSERR_NODRIVER;
    snd_seq_set_client_name(seq, clientName.c_str());
    const unsigned caps = input ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    const int port =
        snd_seq_create_simple_port(seq, portName.c_str(), caps,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return MMSYSERR_ERROR;
    }
    UINT err = MIDIERR_NODEVICE;
    if (NameAt(seq, target.client, target.port) == target.name) {
        const int r = input ? snd_seq_connect_from(seq, port, target.client, target.port)
                            : snd_seq_connect_to(seq, port, target.client, target.port);
        // Another port may have taken the address between the check and the subscription.
        if (r >= 0 && NameAt(seq, target.client, target.port) == target.name)
            err = MMSYSERR_NOERROR;
    }
    if (err != MMSYSERR_NOERROR) {
        snd_seq_close(seq); // also ends any subscription made
        return err;
    }
    *seqOut = seq;
    *portOut = port;
    return MMSYSERR_NOERROR;
}

class CAlsaOutPort final : public IMidiOutPort {
public:
    ~CAlsaOutPort() override {
        if (m_encoder)
            snd_midi_event_free(m_encoder);
        if (m_seq)
            snd_seq_close(m_seq);
        if (m_query)
            snd_seq_close(m_query);
    }

    UINT Open(const AlsaPort& target, const std::string& clientName) {
        if (snd_midi_event_new(16, &m_encoder) < 0)
            return MMSYSERR_NOMEM;
        // Sending to a subscription whose receiver has gone succeeds and reaches no one, so
        // Check asks the sequencer whether the port is still there. It asks through a handle of
        // its own: the sending handle belongs to the real-time senders.
        if (snd_seq_open(&m_query, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            m_query = nullptr;
            return MMSYSERR_NODRIVER;
        }
        m_target = target;
        const UINT err =
            OpenConnected(target, clientName, clientName + " Output", false, &m_seq, &m_port);
        if (err != MMSYSERR_NOERROR)
            return err;
        // Long messages go through the output buffer, which must hold one whole, and the
        // sequencer keeps their bytes in cells of its output pool while they are delivered.
        snd_seq_set_client_pool_output(m_seq, kPoolCells);
        const std::size_t buffer = snd_seq_get_output_buffer_size(m_seq);
        m_longLimit =
            buffer > sizeof(snd_seq_event_t) ? UINT(buffer - sizeof(snd_seq_event_t) - 1) : 0;
        return MMSYSERR_NOERROR;
    }

    // The port we send to is gone once its address is free or bears another port's name (its
    // client ended, or another took the address).
    UINT Check() const noexcept override {
        return NameAt(m_query, m_target.client, m_target.port) == m_target.name ? MMSYSERR_NOERROR
                                                                                : MIDIERR_NODEVICE;
    }

    UINT ShortMsg(DWORD msg) noexcept override {
        const unsigned char bytes[3] = {static_cast<unsigned char>(msg & 0xFF),
                                        static_cast<unsigned char>((msg >> 8) & 0x7F),
                                        static_cast<unsigned char>((msg >> 16) & 0x7F)};
        const int len = ShortMsgLength(bytes[0]);
        if (len == 0)
            return MMSYSERR_INVALPARAM;
        return SendExclusively(m_busy, [&] { return Send(bytes, len); });
    }

    // One system-exclusive event with the bytes as they stand; never split.
    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        if (!data || size == 0 || size > m_longLimit)
            return MMSYSERR_INVALPARAM;
        return SendExclusively(m_busy, [&] { return SendLong(data, size); });
    }

    // The handle sends the note offs and controller resets; nothing more to do here.
    UINT Reset() override { return MMSYSERR_NOERROR; }

private:
    // Enough cells for a long message that fills the output buffer (the pool keeps 28 bytes of
    // it per cell).
    static constexpr int kPoolCells = 1000;

    // Through the output buffer, which is allocated once, rather than the direct output, which
    // would allocate a buffer for a long event. The buffer is left empty whatever happens, so
    // a message that did not go out cannot come after later ones.
    UINT SendLong(const BYTE* data, UINT size) noexcept {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_sysex(&ev, size, const_cast<BYTE*>(data));
        snd_seq_ev_set_source(&ev, m_port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        int r = snd_seq_event_output_buffer(m_seq, &ev);
        if (r >= 0)
            r = snd_seq_drain_output(m_seq);
        if (r == 0)
            return MMSYSERR_NOERROR;
        snd_seq_drop_output_buffer(m_seq);
        if (r > 0 || r == -EAGAIN || r == -ENOMEM)
            return MIDIERR_NOTREADY;
        return r == -EINVAL ? MMSYSERR_INVALPARAM : MMSYSERR_ERROR;
    }

    UINT Send(const unsigned char* bytes, int len) noexcept {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_midi_event_reset_encode(m_encoder);
        if (snd_midi_event_encode(m_encoder, bytes, len, &ev) != len ||
            ev.type == SND_SEQ_EVENT_NONE)
            return MMSYSERR_INVALPARAM;
        snd_seq_ev_set_source(&ev, m_port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        const int r = snd_seq_event_output_direct(m_seq, &ev);
        if (r == -EAGAIN)
            return MIDIERR_NOTREADY;
        return r < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
    }

    snd_seq_t* m_seq = nullptr;
    snd_seq_t* m_query = nullptr;
    AlsaPort m_target;
    int m_port = -1;
    snd_midi_event_t* m_encoder = nullptr;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
    UINT m_longLimit = 0; // longest message the output buffer holds
};

class CAlsaInSource final : public IMidiInSource {
public:
    CAlsaInSource(AlsaPort source, std::string clientName)
        : m_source(std::move(source)), m_clientName(std::move(clientName)) {}
    ~CAlsaInSource() override { Close(); }

    UINT Open(CMidiInHandle* sink) override {
        if (snd_midi_event_new(16, &m_decoder) < 0)
            return MMSYSERR_NOMEM;
        snd_midi_event_no_status(m_decoder, 1); // every message with its status byte
        m_wake = eventfd(0, EFD_CLOEXEC);
        if (m_wake < 0) {
            Close();
            return MMSYSERR_ERROR;
        }
        const UINT err = OpenConnected(m_source, m_clientName, m_clientName + " Recorder", true,
                                       &m_seq, &m_port);
        if (err != MMSYSERR_NOERROR) {
            Close();
            return err;
        }
        try {
            m_thread = std::thread([this, sink] { Run(sink); });
        } catch (...) {
            Close();
            return MMSYSERR_NOMEM;
        }
        return MMSYSERR_NOERROR;
    }

    void Close() override {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t w = write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_seq)
            snd_seq_close(m_seq);
        m_seq = nullptr;
        if (m_wake >= 0)
            close(m_wake);
        m_wake = -1;
        if (m_decoder)
            snd_midi_event_free(m_decoder);
        m_decoder = nullptr;
    }

private:
    // The source's thread: waits for sequencer events or the wake-up that ends it.
    void Run(CMidiInHandle* sink) {
        const int n = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(std::size_t(std::max(n, 0)) + 1);
        fds[0] = pollfd{m_wake, POLLIN, 0};
        snd_seq_poll_descriptors(m_seq, fds.data() + 1, unsigned(fds.size() - 1), POLLIN);
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            snd_seq_event_t* ev = nullptr;
            int r;
            // -ENOSPC: the sequencer dropped events for us; what is left is still read.
            while ((r = snd_seq_event_input(m_seq, &ev)) >= 0 || r == -ENOSPC) {
                if (r >= 0 && ev)
                    Deliver(sink, ev);
            }
        }
    }

    void Deliver(CMidiInHandle* sink, const snd_seq_event_t* ev) {
        unsigned char bytes[16];
        const long n = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, ev);
        // System exclusive is not a short message; timing clock and active sensing are.
        if (n < 1 || n > 3 || ShortMsgLength(bytes[0]) != int(n))
            return;
        DWORD msg = bytes[0];
        if (n > 1)
            msg |= DWORD(bytes[1]) << 8;
        if (n > 2)
            msg |= DWORD(bytes[2]) << 16;
        sink->Deliver(msg);
    }

    AlsaPort m_source;
    std::string m_clientName;
    snd_seq_t* m_seq = nullptr;
    int m_port = -1;
    snd_midi_event_t* m_decoder = nullptr;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace

bool AlsaSequencerPresent() {
    SilenceAlsa();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_close(seq);
    return true;
}

std::vector<MidiOutEntry> ListAlsaOutputs(const std::string& clientName) {
    std::vector<MidiOutEntry> entries;
    for (const AlsaPort& p :
         SnapshotPorts(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, clientName)) {
        MidiOutEntry e;
        e.name = p.name;
        e.backend = "alsa";
        e.detail = p.name + " " + std::to_string(p.client) + ":" + std::to_string(p.port);
        e.open = [p, clientName](UINT& err) -> std::unique_ptr<IMidiOutPort> {
            auto out = std::make_unique<CAlsaOutPort>();
            err = out->Open(p, clientName);
            if (err != MMSYSERR_NOERROR)
                return nullptr;
            return out;
        };
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<MidiInEntry> ListAlsaInputs(const std::string& clientName) {
    std::vector<MidiInEntry> entries;
    for (const AlsaPort& p :
         SnapshotPorts(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, clientName)) {
        MidiInEntry e;
        e.name = p.name;
        e.backend = "alsa";
        e.detail = p.name + " " + std::to_string(p.client) + ":" + std::to_string(p.port);
        e.open = [p, clientName](UINT&) -> std::unique_ptr<IMidiInSource> {
            return std::make_unique<CAlsaInSource>(p, clientName);
        };
        entries.push_back(std::move(e));
    }
    return entries;
}
