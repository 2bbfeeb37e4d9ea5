/*
 * Keeps, for each event list, a sorted list of the measures that hold events, and for a song one
 * such list per track 1-99. CSongMeasureIndex::Update and UpdateTrack ask each CMeasureIndex
 * whether it still matches its list's address, its revision and the song's measure length, and
 * rebuild it only when it does not; a track the song no longer has is cleared. Readers then use
 * Holds and FirstAtOrAfter, binary searches that need the vector ascending and without duplicates.
 */
#include "trackview/measure_index.h"

#include "song/event_list.h"
#include "song/song.h"

#include <algorithm>

void CMeasureIndex::Rebuild(const CEventList& events, WORD measureTicks) {
    m_measures.clear();
    m_list = &events;
    m_revision = events.GetRevision();
    m_measureTicks = measureTicks;
    // Marked built even when measureTicks is 0, so IsCurrentFor holds afterwards and an empty
    // index is not rebuilt on every update.
    m_built = true;
    if (measureTicks == 0)
        return;
    bool ordered = true;
    for (const CMidiEvent& e : events) {
        if (e.IsNoteOff() || e.IsEndMarker())
            continue;
        // Measures count from 1: with 1920 ticks per measure, times 0-1919 give measure 1 and time
        // 3840 gives measure 3.
        const DWORD m = e.GetTime() / measureTicks + 1;
        // A value is appended only when it is larger than the last one, so the vector stays
        // ascending and unique in one pass.
        if (m_measures.empty() || m_measures.back() < m)
            m_measures.push_back(m);
        else if (m_measures.back() > m)
            ordered = false;
    }
    // A list out of time order is a fault elsewhere; the marks still come out right.
    if (!ordered) {
        std::sort(m_measures.begin(), m_measures.end());
        m_measures.erase(std::unique(m_measures.begin(), m_measures.end()), m_measures.end());
    }
}

bool CMeasureIndex::IsCurrentFor(const CEventList& events, WORD measureTicks) const {
    // The address is compared as well as the revision, so an index built from one list is not
    // taken as current for another list.
    return m_built && m_list == &events && m_revision == events.GetRevision() &&
           m_measureTicks == measureTicks;
}

bool CMeasureIndex::Holds(DWORD measure) const {
    return std::binary_search(m_measures.begin(), m_measures.end(), measure);
}

std::size_t CMeasureIndex::FirstAtOrAfter(DWORD measure) const {
    return std::size_t(std::lower_bound(m_measures.begin(), m_measures.end(), measure) -
                       m_measures.begin());
}

void CMeasureIndex::Clear() {
    m_measures.clear();
    m_list = nullptr;
    m_revision = 0;
    m_measureTicks = 0;
    m_built = false;
}

int CSongMeasureIndex::Update(const CSong& song) {
    int rebuilt = 0;
    for (int t = 1; t <= kTracks; ++t)
        rebuilt += UpdateTrack(song, t) ? 1 : 0;
    return rebuilt;
}

bool CSongMeasureIndex::UpdateTrack(const CSong& song, int track) {
    if (track < 1 || track > kTracks)
        return false;
    CMeasureIndex& index = m_tracks[std::size_t(track - 1)];
    const CTrack* t = song.GetTrack(WORD(track));
    if (!t) {
        // The result is true only when the cleared index held marks, so a track that was already
        // absent does not count as rebuilt in Update.
        const bool had = !index.Measures().empty();
        index.Clear();
        return had;
    }
    const WORD ticks = song.GetMeasureTicks();
    if (index.IsCurrentFor(t->GetEventList(), ticks))
        return false;
    index.Rebuild(t->GetEventList(), ticks);
    return true;
}

void CSongMeasureIndex::Reset() {
    for (CMeasureIndex& index : m_tracks)
        index.Clear();
}

const CMeasureIndex& CSongMeasureIndex::Track(int track) const {
    // m_empty is only ever default-constructed, so an out-of-range track reads as holding no
    // measures.
    if (track < 1 || track > kTracks)
        return m_empty;
    return m_tracks[std::size_t(track - 1)];
}
