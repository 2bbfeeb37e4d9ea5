#include "song/adjust_region.h"

#include "song/region_ticks.h"
#include "song/song.h"
#include "song/song_hooks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

BYTE Limit(int value, int low, int high) {
    return BYTE(std::clamp(value, low, high));
}

void AdjustVolume(CEventList& events, const RegionTicks& region, int amount) {
    for (auto it = events.LowerBound(region.from); it != events.end(); ++it) {
        CMidiEvent& e = *it;
        if (e.GetTime() > region.Last())
            break;
        // Velocity 0 would turn the note on into a note off: the note would vanish and leave
        // its own note off behind. The quietest note is velocity 1.
        if (e.IsNoteOn())
            e.SetData2(Limit(e.GetData2() + amount, 1, 127));
    }
}

void AdjustPitch(CEventList& events, const RegionTicks& region, int amount) {
    // Pair every note on with its note off before changing any key: re-keying one note's off
    // first could make it the "matching" off of a later note on of the new key, and the two
    // notes would swap ends.
    std::vector<std::pair<CEventList::POSITION, CEventList::POSITION>> notes;
    for (auto it = events.LowerBound(region.from); it != events.end(); ++it) {
        if (it->GetTime() > region.Last())
            break;
        if (it->IsNoteOn())
            notes.emplace_back(it, events.FindMatchingNoteOff(*it, it));
    }
    for (auto [on, off] : notes) {
        const BYTE key = Limit(on->GetData1() + amount, 0, 127);
        if (off != events.end())
            off->SetData1(key);
        on->SetData1(key);
    }
}

} // namespace

void AdjustRegion(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                  DWORD lastMeasure, WORD mode, const AdjustAmounts& amounts) {
    CWaitCursor wait;
    if (mode != ADJUST_VOLUME && mode != ADJUST_PITCH)
        return;
    const RegionTicks region = GetRegionTicks(song, firstMeasure, lastMeasure);
    if (region.length == 0)
        return;
    for (DWORD t = firstTrack; t <= lastTrack; ++t) {
        CTrack* track = song.GetTrack(WORD(t));
        if (!track)
            break;
        if (mode == ADJUST_VOLUME)
            AdjustVolume(track->GetEventList(), region, amounts.volume);
        else
            AdjustPitch(track->GetEventList(), region, amounts.pitch);
    }
}
