#include "platform/rtmidi/rtmidi_ports.h"

#include "platform/tsan_annotations.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}
void QuietRtMidi(RtMidiError::Type, const std::string&, void*) {}

// ALSA and JACK print to standard error when their servers are missing; a sequencer that
// simply finds no ports should not. Installed once, for the whole program.
void SilenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
    });
}

RtMidi::Api ToRtApi(RtMidiApiKind api) {
    return api == RtMidiApiKind::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// JACK takes a new connection into its graph at the start of a later cycle: wait two periods
// after connecting, so the first messages sent or played are not lost on the way.
void SettleJackConnection(RtMidiApiKind api) {
    if (api != RtMidiApiKind::Jack)
        return;
    jack_status_t status{};
    jack_client_t* c = jack_client_open("cantorix-probe", JackNoStartServer, &status);
    if (!c)
        return;
    const double rate = jack_get_sample_rate(c);
    const double period = rate > 0 ? jack_get_buffer_size(c) / rate : 0.01;
    jack_client_close(c);
    const auto wait = std::chrono::microseconds(std::int64_t(std::min(2 * period, 0.2) * 1e6));
    std::this_thread::sleep_for(wait);
}

template <class RtPort> int FindPort(RtPort& rt, const std::string& portName) {
    const unsigned n = rt.getPortCount();
    for (unsigned i = 0; i < n; ++i)
        if (rt.getPortName(i) == portName)
            return int(i);
    return -1;
}

class CRtMidiOutPort final : public IMidiOutPort {
public:
    explicit CRtMidiOutPort(std::unique_ptr<RtMidiOut> out) : m_out(std::move(out)) {}
    ~CRtMidiOutPort() override {
        try {
            m_out->closePort();
        } catch (...) {
        }
    }

    UINT ShortMsg(DWORD msg) noexcept override {
        const unsigned char bytes[3] = {static_cast<unsigned char>(msg & 0xFF),
                                        static_cast<unsigned char>((msg >> 8) & 0x7F),
                                        static_cast<unsigned char>((msg >> 16) & 0x7F)};
        const int len = ShortMsgLength(bytes[0]);
        if (len == 0)
            return MMSYSERR_INVALPARAM;
        for (int spin = 0; spin < 200; ++spin) {
            if (!m_busy.test_and_set(std::memory_order_acquire)) {
                try {
                    // Into libjack's ring buffer on JACK ports (see tsan_annotations.h).
                    [[maybe_unused]] CUnseenHandOff handOff;
                    m_out->sendMessage(bytes, std::size_t(len));
                } catch (...) {
                }
                m_busy.clear(std::memory_order_release);
                return MMSYSERR_NOERROR;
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

private:
    std::unique_ptr<RtMidiOut> m_out;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

class CRtMidiInSource final : public IMidiInSource {
public:
    CRtMidiInSource(RtMidiApiKind api, std::string clientName, std::string portName, bool isVirtual)
        : m_api(api), m_client(std::move(clientName)), m_port(std::move(portName)),
          m_virtual(isVirtual) {}
    ~CRtMidiInSource() override { Close(); }

    UINT Open(CMidiInHandle* sink) override {
        SilenceLibraries();
        try {
            auto in = std::make_unique<RtMidiIn>(ToRtApi(m_api), m_client, 1024);
            in->setErrorCallback(QuietRtMidi, nullptr);
            // System exclusive is not a short message; timing clock and active sensing are.
            in->ignoreTypes(true, false, false);
            in->setCallback(&CRtMidiInSource::OnMessage, sink);
            if (m_virtual) {
                in->openVirtualPort(m_port);
            } else {
                const int index = FindPort(*in, m_port);
                if (index < 0)
                    return MIDIERR_NODEVICE;
                in->openPort(unsigned(index), m_client + " Recorder");
            }
            if (!in->isPortOpen() && !m_virtual)
                return MIDIERR_NODEVICE;
            if (!m_virtual)
                SettleJackConnection(m_api);
            m_in = std::move(in);
            return MMSYSERR_NOERROR;
        } catch (const RtMidiError&) {
            return MMSYSERR_NODRIVER;
        } catch (const std::bad_alloc&) {
            return MMSYSERR_NOMEM;
        }
    }

    void Close() override {
        if (!m_in)
            return;
        try {
            m_in->closePort();
            m_in->cancelCallback();
        } catch (...) {
        }
        m_in.reset(); // joins RtMidi's input thread / closes the JACK client
    }

private:
    // RtMidi's input thread (ALSA) or the JACK process thread.
    static void OnMessage(double, std::vector<unsigned char>* message, void* user) {
        if (!message || message->empty() || message->size() > 3)
            return;
        const std::vector<unsigned char>& m = *message;
        if (ShortMsgLength(m[0]) != int(m.size()))
            return;
        DWORD msg = m[0];
        if (m.size() > 1)
            msg |= DWORD(m[1]) << 8;
        if (m.size() > 2)
            msg |= DWORD(m[2]) << 16;
        static_cast<CMidiInHandle*>(user)->Deliver(msg);
    }

    RtMidiApiKind m_api;
    std::string m_client;
    std::string m_port;
    bool m_virtual;
    std::unique_ptr<RtMidiIn> m_in;
};

} // namespace

std::string AlsaDisplayName(const std::string& name) {
    std::size_t space = name.rfind(' ');
    if (space == std::string::npos)
        return name;
    const std::string tail = name.substr(space + 1);
    std::size_t colon = tail.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == tail.size())
        return name;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(tail[i])))
            return name;
    return name.substr(0, space);
}

bool IsOwnPortName(const std::string& name, const std::string& clientName) {
    if (name.compare(0, clientName.size(), clientName) != 0)
        return false;
    std::size_t i = clientName.size();
    if (i < name.size() && name[i] == ':')
        return true;
    if (i < name.size() && name[i] == '-') {
        std::size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))
            ++j;
        return j > i + 1 && j < name.size() && name[j] == ':';
    }
    return false;
}

bool AlsaSequencerPresent() {
    SilenceLibraries();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_close(seq);
    return true;
}

bool JackServerRunning() {
    SilenceLibraries();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("cantorix-probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

namespace {

template <class RtPort>
void CollectPorts(RtMidiApiKind api, const std::string& clientName,
                  std::vector<RtPortInfo>& ports) {
    RtPort rt(ToRtApi(api), clientName);
    rt.setErrorCallback(QuietRtMidi, nullptr);
    const unsigned n = rt.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
        std::string name = rt.getPortName(i);
        if (name.empty() || IsOwnPortName(name, clientName))
            continue;
        ports.push_back(RtPortInfo{
            api, name, api == RtMidiApiKind::Alsa ? AlsaDisplayName(name) : "JACK: " + name});
    }
}

} // namespace

std::vector<RtPortInfo> ListRtMidiPorts(RtMidiApiKind api, bool outputs,
                                        const std::string& clientName) {
    SilenceLibraries();
    std::vector<RtPortInfo> ports;
    try {
        if (outputs)
            CollectPorts<RtMidiOut>(api, clientName, ports);
        else
            CollectPorts<RtMidiIn>(api, clientName, ports);
    } catch (const RtMidiError&) {
        return {};
    }
    std::sort(ports.begin(), ports.end(), [](const RtPortInfo& a, const RtPortInfo& b) {
        return a.displayName != b.displayName ? a.displayName < b.displayName
                                              : a.portName < b.portName;
    });
    return ports;
}

std::unique_ptr<IMidiOutPort> OpenRtMidiOut(const RtPortInfo& port, const std::string& clientName,
                                            UINT& err) {
    SilenceLibraries();
    try {
        auto out = std::make_unique<RtMidiOut>(ToRtApi(port.api), clientName);
        out->setErrorCallback(QuietRtMidi, nullptr);
        const int index = FindPort(*out, port.portName);
        if (index < 0) {
            err = MIDIERR_NODEVICE;
            return nullptr;
        }
        out->openPort(unsigned(index), clientName + " Output");
        if (!out->isPortOpen()) {
            err = MIDIERR_NODEVICE;
            return nullptr;
        }
        SettleJackConnection(port.api);
        return std::make_unique<CRtMidiOutPort>(std::move(out));
    } catch (const RtMidiError&) {
        err = MMSYSERR_NODRIVER;
    } catch (const std::bad_alloc&) {
        err = MMSYSERR_NOMEM;
    }
    return nullptr;
}

std::unique_ptr<IMidiInSource> MakeRtMidiIn(const RtPortInfo& port, const std::string& clientName) {
    return std::make_unique<CRtMidiInSource>(port.api, clientName, port.portName, false);
}

std::unique_ptr<IMidiInSource> MakeOwnInputPort(RtMidiApiKind api, const std::string& clientName,
                                                const std::string& portName) {
    return std::make_unique<CRtMidiInSource>(api, clientName, portName, true);
}
