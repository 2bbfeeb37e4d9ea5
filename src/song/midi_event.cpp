#include "song/midi_event.h"

BYTE DataByteCount(BYTE status) {
    if (!(status & 0x80))
        return 0;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        break;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

BOOL IsChannelStatus(BYTE byte) { return byte >= 0x80 && byte <= 0xEF; }

UINT SendProgramChange(HMIDIOUT hmo, WORD program, WORD channel) {
    return midiOutShortMsg(hmo, MakeShortMsg(BYTE(0xC0 | ((channel - 1) & 0x0F)),
                                             BYTE((program - 1) & 0x7F)));
}
