// MIDI output services. A handle is an open output port; every backend (built-in synth,
// ALSA/JACK ports, the test output) implements IMidiOutPort.
//
// Device numbers: 0 is the built-in synthesizer, then ALSA sequencer ports sorted by name, then
// JACK ports sorted by name, then test outputs in registration order. The list is taken at the
// first call that needs it and again by RescanMidiDevices (midi_devices.h), which may give the
// numbers to other devices: look a device up by its name after a scan. Names carry no ALSA
// client numbers, so a name saved in the settings finds the same port in the next run. MIDI_MAPPER
// (-1) is the MIDI mapper: it reaches the user's default output, the built-in synthesizer.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>

// An open MIDI output. ShortMsg and LongMsg may be called from real-time threads (the timer
// thread and the MIDI input threads) at the same time as from the UI thread: implementations
// must not allocate, lock or block in them.
class IMidiOutPort {
public:
    virtual ~IMidiOutPort() = default;
    // msg: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
    // Returns MMSYSERR_NOERROR, or MIDIERR_NOTREADY while the port is busy.
    virtual UINT ShortMsg(DWORD msg) noexcept = 0;
    // A long message: `size` bytes that go out as one piece, in order with the short messages
    // (see midiOutLongMsg). Returns MMSYSERR_NOERROR, MIDIERR_NOTREADY while the port is busy,
    // or MMSYSERR_INVALPARAM, sending nothing, for a message the port cannot carry in one go
    // (too long for it, or empty); it is never split.
    virtual UINT LongMsg(const BYTE* data, UINT size) noexcept = 0;
    // The same for a message meant for `timeNs` on the port's clock (see PortClockNs). A port
    // that can place messages in time plays it at that time plus its LookAheadNs, so the
    // spacing of messages is kept exactly; the others play it at once.
    virtual UINT ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept {
        (void)timeNs;
        return ShortMsg(msg);
    }
    // The same for a long message, as ShortMsgAt.
    virtual UINT LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept {
        (void)timeNs;
        return LongMsg(data, size);
    }
    // How much later than its time a message given to ShortMsgAt is played (0: at once).
    virtual std::int64_t LookAheadNs() const noexcept { return 0; }
    // Whether every message given so far has been played (a port that holds messages for their
    // time may still have some). Real-time safe, any thread.
    virtual bool PlayedAll() const noexcept { return true; }
    // The port's clock, which the times of ShortMsgAt count on: the time on it at `timeNs` of
    // the timer service's clock, and back. A port that places messages by a clock of its own
    // (a JACK port: its server's frames, which run some ppm faster or slower than the system
    // clock) maps between the two, so a playback timed on the port's clock stays in step with
    // what the port plays; for the others both clocks are one. Real-time safe, any thread.
    virtual std::int64_t PortClockNs(std::int64_t timeNs) const noexcept { return timeNs; }
    virtual std::int64_t ProgramClockNs(std::int64_t portNs) const noexcept { return portNs; }
    // Messages played later than their time (or dropped as too long for the port) since the
    // last call; the count starts again. Any thread.
    virtual DWORD TakeLateCount() noexcept { return 0; }
    // Panic: note offs for sounding notes, controllers reset. UI thread. (The handle calls the
    // port's Reset first, then sends the note offs and resets through it.)
    virtual UINT Reset() = 0;
    // Why nothing sent to this open port will be heard, for the user; empty when it will be
    // (or when silence was asked for). UI thread.
    virtual std::string SilenceReason() const { return {}; }
    // MMSYSERR_NOERROR while the port can be played; MIDIERR_NODEVICE once it has gone away
    // (its JACK server ended, the JACK port it sends to went away). Cheap; any thread but the
    // real-time ones.
    virtual UINT Check() const noexcept { return MMSYSERR_NOERROR; }
};

using HMIDIOUT = IMidiOutPort*;

// Longest device name, with its terminating zero.
constexpr UINT MAXPNAMELEN = 80;
constexpr UINT MIDI_MAPPER = UINT(-1);
// The same as the program's signed device numbers, and the number that opens no device.
constexpr int MIDI_MAPPER_DEVICE = -1;
constexpr int NO_DEVICE = -2;

// Technologies reported in MIDIOUTCAPS::wTechnology.
constexpr WORD MOD_MIDIPORT = 1;
constexpr WORD MOD_SYNTH = 2;
constexpr WORD MOD_SWSYNTH = 7;
constexpr WORD MOD_MAPPER = 5;

struct MIDIOUTCAPS {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    char szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};

UINT midiOutGetNumDevs();
// dev: a device number or MIDI_MAPPER. size: sizeof(MIDIOUTCAPS).
UINT midiOutGetDevCaps(UINT dev, MIDIOUTCAPS* caps, UINT size);
// Opens device dev (or MIDI_MAPPER); callback, instance and flags must be 0 (no callback).
// On failure *phmo is 0 and the result is the error code. UI thread.
UINT midiOutOpen(HMIDIOUT* phmo, UINT dev, DWORD_PTR callback = 0, DWORD_PTR instance = 0,
                 DWORD flags = 0);
// Real-time safe. A handle that has been closed answers MMSYSERR_INVALHANDLE (closed handles
// stay valid to call for the whole run).
UINT midiOutShortMsg(HMIDIOUT hmo, DWORD msg) noexcept;
// Real-time safe. Sends `size` bytes as one message: normally a whole system-exclusive message,
// F0 ... F7. Other bytes go out as they stand (what a file's F7 "escape" event says to transmit,
// such as one packet of a system-exclusive message sent in pieces): an output that understands
// messages, like the built-in synthesizer, acts on complete F0 ... F7 messages only and takes the
// rest without effect. MMSYSERR_INVALPARAM for a null or empty message and for one the device
// cannot carry in one go (nothing is sent then); MIDIERR_NOTREADY while the device is busy;
// MMSYSERR_INVALHANDLE for a closed handle.
UINT midiOutLongMsg(HMIDIOUT hmo, const BYTE* data, UINT size) noexcept;
// The same for a time (see IMidiOutPort::LongMsgAt), so a long message keeps its place among
// short messages sent with midiOutShortMsgAt. Real-time safe.
UINT midiOutLongMsgAt(HMIDIOUT hmo, const BYTE* data, UINT size, std::int64_t timeNs) noexcept;
// The message is meant for timeNs (see IMidiOutPort::ShortMsgAt). Real-time safe.
UINT midiOutShortMsgAt(HMIDIOUT hmo, DWORD msg, std::int64_t timeNs) noexcept;
// The port's clock at `timeNs` of the timer service's clock, and back (see
// IMidiOutPort::PortClockNs); for a null or closed handle, the time unchanged. Real-time safe.
std::int64_t midiOutPortClockNs(HMIDIOUT hmo, std::int64_t timeNs) noexcept;
std::int64_t midiOutProgramClockNs(HMIDIOUT hmo, std::int64_t portNs) noexcept;
// Whether the port has played every message given to it (see IMidiOutPort::PlayedAll); true for
// a null or closed handle. Real-time safe.
bool midiOutPlayedAll(HMIDIOUT hmo) noexcept;
// Messages the port played late or dropped since the last call (see TakeLateCount); 0 for a
// closed handle.
DWORD midiOutTakeLateCount(HMIDIOUT hmo) noexcept;
// Whether the open port can still be played: MMSYSERR_NOERROR, MIDIERR_NODEVICE once it has
// gone away although nothing was sent to it, MMSYSERR_INVALHANDLE for a closed handle.
UINT midiOutCheck(HMIDIOUT hmo) noexcept;
// Note off for every note still sounding, then on each channel all notes off, reset all
// controllers and sustain off. UI thread.
UINT midiOutReset(HMIDIOUT hmo);
// Releases the port; the handle stays safe to pass but is rejected from now on. UI thread.
UINT midiOutClose(HMIDIOUT hmo);
// An English text for any error code (an unknown code gets a generic text). FALSE-like
// MMSYSERR_INVALPARAM when text is null or size 0; the text is cut to size - 1 characters.
UINT midiOutGetErrorText(UINT err, char* text, UINT size);

// Packs a short message as midiOutShortMsg expects it.
constexpr DWORD MakeShortMsg(BYTE status, BYTE data1 = 0, BYTE data2 = 0) {
    return DWORD(status) | (DWORD(data1) << 8) | (DWORD(data2) << 16);
}
