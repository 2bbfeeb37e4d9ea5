// A playback's place in one track. The playback keeps one per track, so the song's tracks and
// events are only read while they play.
#pragma once

#include "song/track_list.h"

#include <vector>

class CTrackCursor {
public:
    // On the track's first event.
    explicit CTrackCursor(CTrack& track) : m_track(&track), m_pos(track.GetEventList().begin()) {}

    const CTrack& GetTrack() const { return *m_track; }
    // The channel the track's channel messages go out on.
    BYTE GetChannel() const { return m_track->GetChannel(); }

    // The next event to play at or after tick t, the cursor left on it; nullptr when the track
    // has none. Meta events are stepped over: they are not for the output, and playing a meta
    // event's status (0xFF) would reset the output device. System-exclusive events are played
    // (as long messages).
    const CMidiEvent* SkipTo(DWORD t);
    // The next event to play, the cursor moved past it; nullptr at the track's end.
    const CMidiEvent* TakeNext();
    // Puts the cursor on the first event at or after tick t (a loop going round again).
    void Seek(DWORD t) { m_pos = m_track->GetEventList().LowerBound(t); }
    // The cursor's place, to come back to without searching; valid while the events stay.
    CEventList::POSITION GetPosition() const { return m_pos; }
    void SetPosition(CEventList::POSITION pos) { m_pos = pos; }

private:
    CTrack* m_track;
    CEventList::POSITION m_pos;
};

// One cursor per track of the list, each on its track's first event. Made anew for each
// playback: a cursor kept from an earlier one may point into events edited since.
std::vector<CTrackCursor> MakeCursors(CTrackList& tracks);
