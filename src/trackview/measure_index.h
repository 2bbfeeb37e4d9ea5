// Which measures of each track hold events, kept beside the song so that drawing the measure
// grid looks up a sorted list instead of walking event lists.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstdint>
#include <vector>

class CEventList;
class CSong;

// The occupied measures of one event list under one measure length. A measure is occupied when
// it holds an event other than a note off (a measure with nothing but the ends of earlier
// notes shows as empty) and other than a running playback's end marker.
class CMeasureIndex {
public:
    // Walks the list once. measureTicks 0 (no valid time signature) leaves the index empty.
    void Rebuild(const CEventList& events, WORD measureTicks);
    // The index was built from this list's current content under this measure length.
    bool IsCurrentFor(const CEventList& events, WORD measureTicks) const;
    bool Holds(DWORD measure) const;
    // The occupied measures in ascending order, each once.
    const std::vector<DWORD>& Measures() const { return m_measures; }
    // Position in Measures() of the first occupied measure at or after `measure`.
    std::size_t FirstAtOrAfter(DWORD measure) const;
    void Clear();

private:
    std::vector<DWORD> m_measures;
    const CEventList* m_list = nullptr;
    std::uint64_t m_revision = 0;
    WORD m_measureTicks = 0;
    bool m_built = false;
};

// One index per track 1-99 of the current song.
class CSongMeasureIndex {
public:
    static constexpr int kTracks = 99;

    // Rebuilds the index of every track whose events or the song's measure length changed
    // since the last update; returns how many were rebuilt.
    int Update(const CSong& song);
    // Brings one track up to date (after a take merged into it).
    bool UpdateTrack(const CSong& song, int track);
    // Forgets everything (another song took the place of the current one).
    void Reset();
    // Track 1-99; an empty index for any other number.
    const CMeasureIndex& Track(int track) const;

private:
    std::array<CMeasureIndex, kTracks> m_tracks;
    CMeasureIndex m_empty;
};
