// What tracks send to an output device, apart from the song model itself: a program that only
// reads and writes songs links no device code.
#include "song/midi_event.h"
#include "song/track.h"

UINT SendProgramChange(HMIDIOUT hmo, WORD program, WORD channel) {
    return midiOutShortMsg(
        hmo, MakeShortMsg(BYTE(0xC0 | ((channel - 1) & 0x0F)), BYTE((program - 1) & 0x7F)));
}

void CTrack::PreparePlay(HMIDIOUT hmo) {
    if (m_channel != NO_CHANNEL && m_instrument != 0)
        SendProgramChange(hmo, m_instrument, m_channel);
}
