#include "platform/rtmidi/rtmidi_ports.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <mutex>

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

class CRtMidiInSource final : public IMidiInSource {
public:
    CRtMidiInSource(RtMidiApiKind api, std::string clientName, std::string portName)
        : m_api(api), m_client(std::move(clientName)), m_port(std::move(portName)) {}
    ~CRtMidiInSource() override { Close(); }

    UINT Open(CMidiInHandle* sink) override {
        SilenceLibraries();
        try {
            auto in = std::make_unique<RtMidiIn>(ToRtApi(m_api), m_client, 1024);
            in->setErrorCallback(QuietRtMidi, nullptr);
            // System exclusive is not a short message; timing clock and active sensing are.
            in->ignoreTypes(true, false, false);
            in->setCallback(&CRtMidiInSource::OnMessage, sink);
            in->openVirtualPort(m_port);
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
    std::unique_ptr<RtMidiIn> m_in;
};

} // namespace

std::unique_ptr<IMidiInSource> MakeOwnInputPort(RtMidiApiKind api, const std::string& clientName,
                                                const std::string& portName) {
    return std::make_unique<CRtMidiInSource>(api, clientName, portName);
}
