#include "platform/midi_out.h"

UINT midiOutShortMsg(HMIDIOUT hmo, DWORD msg) noexcept {
    if (!hmo)
        return MMSYSERR_INVALHANDLE;
    return hmo->ShortMsg(msg);
}
