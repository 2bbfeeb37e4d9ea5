// Output handles. A handle wraps the backend's port and outlives it: closing releases the port
// but keeps the handle object for the rest of the run, so a stale handle (MIDI thru still
// holding a closed device) is answered MMSYSERR_INVALHANDLE instead of touching freed memory.
#include "platform/midi_out.h"

#include "platform/midi_backend.h"

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

namespace {

// Wraps a backend port and is itself an IMidiOutPort, so the midiOut* calls dispatch to it
// directly. Each sender raises m_inFlight before reading m_open. Close clears m_open and then
// waits for m_inFlight to reach zero, so the port is never destroyed under a sender that has
// already passed the check.
class CMidiOutHandle final : public IMidiOutPort {
public:
    // Every note state starts at 0, so a Reset right after opening sends no note-offs.
    CMidiOutHandle(std::string claim, std::unique_ptr<IMidiOutPort> port)
        : m_claim(std::move(claim)), m_port(std::move(port)) {
        for (auto& ch : m_sounding)
            for (auto& n : ch)
                n.store(0, std::memory_order_relaxed);
    }

    // A note is tracked only when the port accepted the message, so a refused note-on is not
    // switched off later.
    UINT ShortMsg(DWORD msg) noexcept override {
        m_inFlight.fetch_add(1);
        if (!m_open.load()) {
            m_inFlight.fetch_sub(1);
            return MMSYSERR_INVALHANDLE;
        }
        const UINT r = m_port->ShortMsg(msg);
        if (r == MMSYSERR_NOERROR)
            Track(msg);
        m_inFlight.fetch_sub(1);
        return r;
    }

    // Long messages are not tracked, so notes sent in them are not ended individually by Reset.
    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        m_inFlight.fetch_add(1);
        if (!m_open.load()) {
            m_inFlight.fetch_sub(1);
            return MMSYSERR_INVALHANDLE;
        }
        const UINT r = m_port->LongMsg(data, size);
        m_inFlight.fetch_sub(1);
        return r;
    }

    UINT ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept override {
        m_inFlight.fetch_add(1);
        if (!m_open.load()) {
            m_inFlight.fetch_sub(1);
            return MMSYSERR_INVALHANDLE;
        }
        const UINT r = m_port->ShortMsgAt(msg, timeNs);
        if (r == MMSYSERR_NOERROR)
            Track(msg);
        m_inFlight.fetch_sub(1);
        return r;
    }

    UINT LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept override {
        m_inFlight.fetch_add(1);
        const UINT r = m_open.load() ? m_port->LongMsgAt(data, size, timeNs) : MMSYSERR_INVALHANDLE;
        m_inFlight.fetch_sub(1);
        return r;
    }

    std::int64_t LookAheadNs() const noexcept override {
        return m_open.load() ? m_port->LookAheadNs() : 0;
    }

    // A closed handle counts as having played everything, so a caller waiting on PlayedAll returns
    // after a close.
    bool PlayedAll() const noexcept override {
        m_inFlight.fetch_add(1);
        const bool all = !m_open.load() || m_port->PlayedAll();
        m_inFlight.fetch_sub(1);
        return all;
    }

    // Once closed, the two clocks map to each other unchanged.
    std::int64_t PortClockNs(std::int64_t timeNs) const noexcept override {
        m_inFlight.fetch_add(1);
        const std::int64_t t = m_open.load() ? m_port->PortClockNs(timeNs) : timeNs;
        m_inFlight.fetch_sub(1);
        return t;
    }

    std::int64_t ProgramClockNs(std::int64_t portNs) const noexcept override {
        m_inFlight.fetch_add(1);
        const std::int64_t t = m_open.load() ? m_port->ProgramClockNs(portNs) : portNs;
        m_inFlight.fetch_sub(1);
        return t;
    }

    DWORD TakeLateCount() noexcept override {
        m_inFlight.fetch_add(1);
        const DWORD n = m_open.load() ? m_port->TakeLateCount() : 0;
        m_inFlight.fetch_sub(1);
        return n;
    }

    // Resets the port, then, for each of the 16 channels, sends a note-off for every key still
    // tracked as sounding, followed by sustain off, all notes off and reset all controllers.
    // Example: key 60 tracked on channel 2 sends status 0x82, key 60, velocity 0. The result is
    // the port reset's own; the results of the messages sent afterwards are not reported.
    UINT Reset() override {
        if (!m_open.load())
            return MMSYSERR_INVALHANDLE;
        // First the port: one that holds messages for their time plays them now, ahead of
        // what follows.
        const UINT r = m_port->Reset();
        for (BYTE ch = 0; ch < 16; ++ch) {
            for (BYTE key = 0; key < 128; ++key)
                if (m_sounding[ch][key].exchange(0, std::memory_order_relaxed))
                    Send(MakeShortMsg(BYTE(0x80 | ch), key, 0));
            Send(MakeShortMsg(BYTE(0xB0 | ch), 64, 0));  // sustain off
            Send(MakeShortMsg(BYTE(0xB0 | ch), 123, 0)); // all notes off
            Send(MakeShortMsg(BYTE(0xB0 | ch), 121, 0)); // reset all controllers
        }
        return r;
    }

    // Waits for senders that are inside ShortMsg, then releases the port.
    UINT Close() {
        // From here on, new senders see the handle as closed. Senders already past the check are
        // waited for, then the port is destroyed and the claim released. The handle object itself
        // stays in Handles.
        if (!m_open.exchange(false))
            return MMSYSERR_INVALHANDLE;
        while (m_inFlight.load() != 0)
            std::this_thread::yield();
        m_port.reset();
        ReleaseMidiOut(m_claim);
        return MMSYSERR_NOERROR;
    }

    bool IsOpen() const { return m_open.load(); }

    UINT Check() const noexcept override {
        return m_open.load() ? m_port->Check() : MMSYSERR_INVALHANDLE;
    }

    std::string SilenceReason() const override {
        return m_open.load() ? m_port->SilenceReason() : std::string();
    }

private:
    // Keeps which notes sound, so a reset can end exactly those. Any sender thread; relaxed
    // single-byte stores, so two threads playing one key at once leave one of their states.
    void Track(DWORD msg) noexcept {
        // A short message packs status in the low byte, then data 1, then data 2. For 0x7F3C91:
        // channel 1, key 60, velocity 127 marks [1][60] sounding. The same note with velocity 0
        // counts as a note-off. Controller 120 or 123 clears the whole channel.
        const BYTE status = BYTE(msg & 0xFF);
        const BYTE key = BYTE((msg >> 8) & 0x7F);
        const BYTE vel = BYTE((msg >> 16) & 0x7F);
        const BYTE kind = status & 0xF0;
        if (kind == 0x90)
            m_sounding[status & 0x0F][key].store(vel ? 1 : 0, std::memory_order_relaxed);
        else if (kind == 0x80)
            m_sounding[status & 0x0F][key].store(0, std::memory_order_relaxed);
        else if (kind == 0xB0 && (key == 123 || key == 120)) // all notes / all sound off
            for (auto& n : m_sounding[status & 0x0F])
                n.store(0, std::memory_order_relaxed);
    }

    // Reset runs on the UI thread: retrying a busy port briefly is fine there.
    void Send(DWORD msg) {
        // Only MIDIERR_NOTREADY is retried, up to 100 times with 1 ms between tries. Success or
        // any other error ends at once, and after the last try the message is dropped.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_port->ShortMsg(msg) != MIDIERR_NOTREADY)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const std::string m_claim;
    std::unique_ptr<IMidiOutPort> m_port;
    std::atomic<bool> m_open{true};
    // mutable because const methods such as PlayedAll also count themselves in.
    mutable std::atomic<int> m_inFlight{0};
    // One flag per channel and key: 1 while the note sounds, 0 otherwise.
    std::atomic<std::uint8_t> m_sounding[16][128];
};

// Every handle ever opened (see the top of the file). Never destroyed: a timer expiry may still
// send through a closed handle while the program exits.
std::deque<std::unique_ptr<CMidiOutHandle>>& Handles() {
    static auto* handles = new std::deque<std::unique_ptr<CMidiOutHandle>>;
    return *handles;
}

// Only pointers returned by midiOutOpen are found. Anything else gives nullptr.
CMidiOutHandle* Find(HMIDIOUT hmo) {
    for (auto& h : Handles())
        if (h.get() == hmo)
            return h.get();
    return nullptr;
}

} // namespace

UINT midiOutGetNumDevs() {
    return MidiOutCount();
}

UINT midiOutGetDevCaps(UINT dev, MIDIOUTCAPS* caps, UINT size) {
    if (!caps || size < sizeof(MIDIOUTCAPS))
        return MMSYSERR_INVALPARAM;
    *caps = MIDIOUTCAPS{};
    caps->vDriverVersion = 0x0100;
    caps->wVoices = 0;
    caps->wNotes = 0;
    caps->wChannelMask = 0xFFFF;
    // The mapper is reported only while at least one device exists.
    if (dev == MIDI_MAPPER) {
        if (MidiOutCount() == 0)
            return MMSYSERR_BADDEVICEID;
        CopyDeviceName(kMidiMapperName, caps->szPname, MAXPNAMELEN);
        caps->wTechnology = MOD_MAPPER;
        return MMSYSERR_NOERROR;
    }
    const MidiOutEntry* e = MidiOutEntryAt(dev);
    if (!e)
        return MMSYSERR_BADDEVICEID;
    CopyDeviceName(e->name, caps->szPname, MAXPNAMELEN);
    caps->wTechnology = e->technology;
    // Only the built-in synthesizer reports 256 voices and notes. Every other device reports 0.
    if (e->technology == MOD_SWSYNTH) {
        caps->wVoices = 256;
        caps->wNotes = 256;
    }
    return MMSYSERR_NOERROR;
}

// Outputs send no callbacks, so callback and flags must both be 0, and the instance argument is
// ignored.
UINT midiOutOpen(HMIDIOUT* phmo, UINT dev, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    if (!phmo)
        return MMSYSERR_INVALPARAM;
    *phmo = nullptr;
    if (callback != 0 || flags != 0)
        return MMSYSERR_INVALFLAG;
    // The mapper reaches the default output, the built-in synthesizer.
    if (dev == MIDI_MAPPER)
        dev = 0;
    const MidiOutEntry* e = MidiOutEntryAt(dev);
    if (!e)
        return MMSYSERR_BADDEVICEID;
    const std::string claim = e->claim;
    // As for inputs, the claim blocks a second open of the same device and is released on every
    // failure path below.
    if (!ClaimMidiOut(claim))
        return MMSYSERR_ALLOCATED;
    UINT err = MMSYSERR_ERROR;
    std::unique_ptr<IMidiOutPort> port;
    try {
        port = e->open(err);
        if (!port) {
            ReleaseMidiOut(claim);
            return err;
        }
        Handles().push_back(std::make_unique<CMidiOutHandle>(claim, std::move(port)));
    } catch (const std::bad_alloc&) {
        ReleaseMidiOut(claim);
        return MMSYSERR_NOMEM;
    }
    *phmo = Handles().back().get();
    return MMSYSERR_NOERROR;
}

// No lookup in Handles is needed. A closed handle is still a live object that answers
// MMSYSERR_INVALHANDLE itself.
UINT midiOutShortMsg(HMIDIOUT hmo, DWORD msg) noexcept {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    return hmo->ShortMsg(msg);
}

UINT midiOutLongMsg(HMIDIOUT hmo, const BYTE* data, UINT size) noexcept {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    if (!data || size == 0)
        return MMSYSERR_INVALPARAM;
    return hmo->LongMsg(data, size);
}

UINT midiOutLongMsgAt(HMIDIOUT hmo, const BYTE* data, UINT size, std::int64_t timeNs) noexcept {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    if (!data || size == 0)
        return MMSYSERR_INVALPARAM;
    return hmo->LongMsgAt(data, size, timeNs);
}

UINT midiOutShortMsgAt(HMIDIOUT hmo, DWORD msg, std::int64_t timeNs) noexcept {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    return hmo->ShortMsgAt(msg, timeNs);
}

// A null handle counts as having played everything.
bool midiOutPlayedAll(HMIDIOUT hmo) noexcept {
    return !hmo || hmo->PlayedAll();
}

// A null handle leaves the time unchanged.
std::int64_t midiOutPortClockNs(HMIDIOUT hmo, std::int64_t timeNs) noexcept {
    return hmo ? hmo->PortClockNs(timeNs) : timeNs;
}

std::int64_t midiOutProgramClockNs(HMIDIOUT hmo, std::int64_t portNs) noexcept {
    return hmo ? hmo->ProgramClockNs(portNs) : portNs;
}

DWORD midiOutTakeLateCount(HMIDIOUT hmo) noexcept {
    return hmo ? hmo->TakeLateCount() : 0;
}

UINT midiOutCheck(HMIDIOUT hmo) noexcept {
    return hmo ? hmo->Check() : MMSYSERR_INVALHANDLE;
}

// Registered handles reset through the wrapper, which also ends their tracked notes. Any other
// non-null pointer is reset directly.
UINT midiOutReset(HMIDIOUT hmo) {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    if (CMidiOutHandle* h = Find(hmo))
        return h->Reset();
    return hmo->Reset(); // a port object used directly as a handle (tests)
}

// Only handles from midiOutOpen can be closed. Any other pointer gets MMSYSERR_INVALHANDLE.
UINT midiOutClose(HMIDIOUT hmo) {
    CMidiOutHandle* h = Find(hmo);
    return h ? h->Close() : MMSYSERR_INVALHANDLE;
}

UINT midiOutGetErrorText(UINT err, char* text, UINT size) {
    return MidiErrorText(err, text, size);
}
