/*
 * Walks each track's event list for playback, skipping meta events; SkipTo leaves the cursor on
 * the event it finds, TakeNext moves past it, and MakeCursors makes one cursor per track.
 */
#include "playback/track_cursor.h"

const CMidiEvent* CTrackCursor::SkipTo(DWORD t) {
    const CEventList& events = m_track->GetEventList();
    while (m_pos != events.end() && (m_pos->GetTime() < t || m_pos->IsMeta()))
        ++m_pos;
    return m_pos == events.end() ? nullptr : &*m_pos;
}

const CMidiEvent* CTrackCursor::TakeNext() {
    const CEventList& events = m_track->GetEventList();
    while (m_pos != events.end() && m_pos->IsMeta())
        ++m_pos;
    if (m_pos == events.end())
        return nullptr;
    // Post-increment: returns this event while the cursor already rests on the one after it.
    return &*m_pos++;
}

std::vector<CTrackCursor> MakeCursors(CTrackList& tracks) {
    std::vector<CTrackCursor> cursors;
    cursors.reserve(tracks.GetCount());
    for (const auto& track : tracks)
        cursors.emplace_back(*track);
    return cursors;
}
