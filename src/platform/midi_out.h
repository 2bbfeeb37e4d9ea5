// MIDI output services. A handle is an open output port; every backend (built-in synth,
// ALSA/JACK ports, the test output) implements IMidiOutPort.
#pragma once

#include "platform/types.h"

// An open MIDI output. ShortMsg may be called from real-time threads (the timer thread and
// the MIDI input threads) at the same time as from the UI thread: implementations must not
// allocate, lock or block in it.
class IMidiOutPort {
public:
    virtual ~IMidiOutPort() = default;
    // msg: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
    // Returns MMSYSERR_NOERROR, or MIDIERR_NOTREADY while the port is busy.
    virtual UINT ShortMsg(DWORD msg) noexcept = 0;
    // Panic: note offs for sounding notes, controllers reset. UI thread.
    virtual UINT Reset() = 0;
};

using HMIDIOUT = IMidiOutPort*;

UINT midiOutShortMsg(HMIDIOUT hmo, DWORD msg) noexcept;

// Packs a short message as midiOutShortMsg expects it.
constexpr DWORD MakeShortMsg(BYTE status, BYTE data1 = 0, BYTE data2 = 0) {
    return DWORD(status) | (DWORD(data1) << 8) | (DWORD(data2) << 16);
}
