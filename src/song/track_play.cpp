// The program change the track dialogs send, apart from the song model itself: a program that
// only reads and writes songs links no device code.
#include "song/midi_event.h"

UINT SendProgramChange(HMIDIOUT hmo, WORD program, WORD channel) {
    return midiOutShortMsg(
        hmo, MakeShortMsg(BYTE(0xC0 | ((channel - 1) & 0x0F)), BYTE((program - 1) & 0x7F)));
}
