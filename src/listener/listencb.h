// liblistencb.so, "Low-level callback for MIDI Input": the callback of every open MIDI input
// device.
//
// Thread contract. MIDIINCALLBACK runs on the input device's own thread (an RtMidi/JACK
// callback thread, or the feeding thread of the test input), one call at a time per device
// but at the same time as the callbacks of other devices. It touches only the device's
// INPUTBLOCK (and the ring inside it) and calls only midiOutShortMsg and PostMessage. It never
// allocates, locks, logs, blocks or touches the song; it keeps no static data, so devices
// calling at once cannot disturb each other.
#pragma once

#include "platform/midi_in.h"
#include "platform/types.h"

#define LISTENCB_EXPORT __attribute__((visibility("default")))

extern "C" {
// instance: the device's INPUTBLOCK. For MIM_DATA and MIM_ERROR, param1 is the short message
// and param2 the time since the device was started (milliseconds, and the nanoseconds past
// them in its high half; see MIDIINPROC); other messages are ignored.
// Echoes the message to the block's thru output (channel remapped); while recording, stores it
// unchanged in the block's ring and posts WM_USER to the block's window unless one is still
// on its way. Active sensing (the whole message 0xFE) is ignored.
LISTENCB_EXPORT void MIDIINCALLBACK(HMIDIIN hmi, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                                    DWORD_PTR param2);
}
