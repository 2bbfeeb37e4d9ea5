// MIDI input services. Device numbers: first the program's own input ports, which other
// programs can play into: "Cantorix Input" on ALSA when an ALSA sequencer is there, and the
// port "Cantorix Input" of our JACK client when a JACK server runs (the device "Cantorix Input
// (JACK)" when both are there, "Cantorix Input" when JACK is alone); then readable ALSA sequencer
// ports sorted by name, then JACK ports sorted by name, then test inputs in registration order.
// Taken at the first call and again by RescanMidiDevices, like the outputs (midi_devices.h).
//
// Which thread calls the callback:
//   ALSA ports: the device's own input thread (normal priority).
//   JACK ports: our JACK client's process thread (real-time priority); each message is stamped
//   from its frame, to the nanosecond.
//   The own ports "Cantorix Input": RtMidi's input thread (ALSA), our JACK client's process
//   thread (JACK).
//   test inputs: the thread that calls CTestMidiIn::Send.
//   MIM_OPEN / MIM_CLOSE: the thread calling midiInOpen / midiInClose.
// In every case the callback must not allocate, lock, block or log. Devices run on their own
// threads, so callbacks of different devices can run at the same time.
#pragma once

#include "platform/types.h"

#include <cstdint>

class CMidiInHandle;
using HMIDIIN = CMidiInHandle*;

// hmi, message (MIM_*), the instance data given to midiInOpen, param1 (MIM_DATA: the short
// message packed as for midiOutShortMsg), param2 (MIM_DATA: milliseconds since midiInStart in
// its low 32 bits; in its high 32 bits the nanoseconds past that millisecond, 0-999999, for
// devices that stamp finer: MidiInStampFraction).
using MIDIINPROC = void (*)(HMIDIIN hmi, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

// The parts of a MIM_DATA time stamp (param2).
constexpr DWORD MidiInStampMs(DWORD_PTR param2) {
    return DWORD(param2 & 0xFFFFFFFFu);
}
constexpr DWORD MidiInStampFraction(DWORD_PTR param2) {
    return DWORD(std::uint64_t(param2) >> 32);
}
constexpr DWORD_PTR MakeMidiInStamp(DWORD ms, DWORD fractionNs) {
    return DWORD_PTR(ms) | (DWORD_PTR(fractionNs) << 32);
}

constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT MIM_OPEN = 0x3C1;
constexpr UINT MIM_CLOSE = 0x3C2;
constexpr UINT MIM_DATA = 0x3C3;
constexpr UINT MIM_LONGDATA = 0x3C4;
constexpr UINT MIM_ERROR = 0x3C5;

struct MIDIINCAPS {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    char szPname[80];
    DWORD dwSupport;
};

UINT midiInGetNumDevs();
UINT midiInGetDevCaps(UINT dev, MIDIINCAPS* caps, UINT size);
// flags: CALLBACK_FUNCTION with a callback, or CALLBACK_NULL. Delivery begins with
// midiInStart. MIM_OPEN is sent to the callback before this returns. UI thread.
UINT midiInOpen(HMIDIIN* phmi, UINT dev, MIDIINPROC callback, DWORD_PTR instance, DWORD flags);
// Starts delivery and sets the device's millisecond clock to 0 (monotonic clock). UI thread.
UINT midiInStart(HMIDIIN hmi);
// Stops delivery; messages arriving while stopped are discarded. Once it returns, no MIM_DATA
// callback of this device is running or will run until the next midiInStart. UI thread.
UINT midiInStop(HMIDIIN hmi);
// The same as midiInStop (there are no long-message buffers to return). UI thread.
UINT midiInReset(HMIDIIN hmi);
// Stops the device, sends MIM_CLOSE and releases it; the handle is rejected afterwards.
UINT midiInClose(HMIDIIN hmi);
UINT midiInGetErrorText(UINT err, char* text, UINT size);
