// The song both timing probes play: mixed distances (sixteenths, triplets, single ticks, odd
// gaps), notes in three tracks, some falling together.
#pragma once

#include "song/song.h"

#include <cstddef>

inline void BuildTimingSong(CSong& song, DWORD lengthTicks) {
    static const DWORD pattern[] = {60, 80, 80, 80, 1, 119, 120, 240, 40, 20, 13, 227, 60, 60};
    DWORD t = 0;
    for (std::size_t i = 0; t < lengthTicks; ++i) {
        const WORD track = WORD(1 + i % 3);
        const BYTE note = BYTE(48 + i % 24);
        CEventList& ev = song.GetTrack(track)->GetEventList();
        ev.InsertSorted(CMidiEvent(t, 0x90, note, 90, BYTE(track)));
        ev.InsertSorted(CMidiEvent(t + 30, 0x80, note, 0, BYTE(track)));
        if (i % 7 == 0) // a chord: a second track at the same tick
            song.GetTrack(WORD(1 + (i + 1) % 3))
                ->GetEventList()
                .InsertSorted(CMidiEvent(t, 0xB0, 7, 100, BYTE(1 + (i + 1) % 3)));
        t += pattern[i % (sizeof pattern / sizeof pattern[0])];
    }
    for (WORD n = 1; n <= 3; ++n)
        song.GetTrack(n)->SetPlay();
}
