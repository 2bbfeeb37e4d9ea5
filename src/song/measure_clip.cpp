#include "song/measure_clip.h"
#include "song/musical_time.h"

#include "song/region_ticks.h"
#include "song/song.h"
#include "song/song_hooks.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint64_t LAST_TICK = MAX_SONG_TICK;

// Inserts keeping time order, after the events of the same time already there, so a clip
// holds equal-timed events in the order they were taken.
void InsertAfterEqual(CEventList& list, const CMidiEvent& e) {
    auto it = list.end();
    while (it != list.begin()) {
        auto before = std::prev(it);
        if (before->GetTime() <= e.GetTime())
            break;
        it = before;
    }
    list.InsertBefore(it, e);
}

// Copies of the events of [from, to] with times relative to from: every note that starts in
// the range comes complete with its note off, wherever that lies; note offs of notes begun
// before the range are left out.
void CopyTrackRegion(CEventList& out, CEventList& events, DWORD from, DWORD to) {
    for (auto it = events.LowerBound(from); it != events.end(); ++it) {
        const DWORD t = it->GetTime();
        if (t < from)
            continue;
        if (t > to)
            break;
        if (!it->IsNoteOff()) {
            CMidiEvent copy = *it;
            copy.SetTime(t - from);
            InsertAfterEqual(out, copy);
        }
        if (it->IsNoteOn()) {
            auto off = events.FindMatchingNoteOff(*it, it);
            if (off != events.end()) {
                CMidiEvent copy = *off;
                copy.SetTime(off->GetTime() - from);
                InsertAfterEqual(out, copy);
            }
        }
    }
}

// Inserts copies of the list's events, shifted by start and moved to the track, in one forward
// walk. Equal-timed events keep the list's order: a recorded take keeps the order it was played
// in (a note off and a note on of one key in one tick stay a re-struck note, not a silenced
// one), and a copied region comes back in the order it was taken. They go before the
// destination's own events of their tick, but after its note offs there: a note that ends where
// a pasted note of the same key begins must end first, or it would silence the pasted note.
void PasteList(CEventList& dest, const CEventList& src, DWORD start, BYTE track) {
    CEventList::POSITION cursor; // insertion point, right after the last pasted event
    bool any = false;
    DWORD lastTime = 0;
    for (const CMidiEvent& e : src) {
        CMidiEvent copy = e;
        copy.SetTime(e.GetTime() + start);
        copy.SetTrack(track);
        const DWORD t = copy.GetTime();
        if (!any || t != lastTime) {
            // Moving on in time, the events at t ahead of the cursor are all the destination's
            // own. A source out of time order is placed by a fresh search.
            if (!any || t < lastTime)
                cursor = dest.LowerBound(t);
            while (cursor != dest.end() && cursor->GetTime() < t)
                ++cursor;
            while (cursor != dest.end() && cursor->GetTime() == t && cursor->IsNoteOff())
                ++cursor;
        }
        dest.InsertBefore(cursor, copy);
        any = true;
        lastTime = t;
    }
}

} // namespace

CEventList& CMeasureClip::NewList() {
    CEventList& list = m_ownLists.emplace_back();
    m_lists.push_back(&list);
    return list;
}

void CMeasureClip::DeleteAll() {
    CWaitCursor wait;
    Clear();
}

void CMeasureClip::Clear() {
    m_lists.clear();
    m_ownLists.clear();
    m_length = 0;
}

void CMeasureClip::CopyRegion(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                              DWORD lastMeasure) {
    CWaitCursor wait;
    Clear();
    const RegionTicks region = GetRegionTicks(song, firstMeasure, lastMeasure);
    m_length = region.length;
    for (DWORD t = firstTrack; t <= lastTrack; ++t) {
        CTrack* track = song.GetTrack(WORD(t));
        if (!track)
            break;
        CEventList& list = NewList();
        if (region.length)
            CopyTrackRegion(list, track->GetEventList(), region.from, region.Last());
    }
}

void CMeasureClip::CutLeaveHole(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                                DWORD lastMeasure) {
    CWaitCursor wait;
    CopyRegion(song, firstTrack, lastTrack, firstMeasure, lastMeasure);
    if (m_length == 0)
        return;
    const RegionTicks region = GetRegionTicks(song, firstMeasure, lastMeasure);
    for (std::size_t i = 0; i < m_lists.size(); ++i)
        song.GetTrack(WORD(firstTrack + i))->ClearRange(region.from, region.Last());
}

void CMeasureClip::CutDeleteHole(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                                 DWORD lastMeasure) {
    CWaitCursor wait;
    CutLeaveHole(song, firstTrack, lastTrack, firstMeasure, lastMeasure);
    if (m_length == 0)
        return;
    const RegionTicks region = GetRegionTicks(song, firstMeasure, lastMeasure);
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        CTrack* track = song.GetTrack(WORD(firstTrack + i));
        // After the cut only note offs are left in the region; pinning them to its first tick
        // keeps them ahead of the events that move back, without moving a node.
        CEventList& events = track->GetEventList();
        for (auto it = events.LowerBound(region.from); it != events.end(); ++it) {
            if (it->GetTime() > region.Last())
                break;
            it->SetTime(region.from);
        }
        events.Touch();
        track->ShiftFrom(region.Last() + 1, DWORD(0) - region.length);
    }
}

BOOL CMeasureClip::Paste(CSong& song, WORD firstTrack, DWORD measure) {
    CWaitCursor wait;
    if (measure == 0)
        return FALSE;
    const std::uint64_t start = std::uint64_t(measure - 1) * song.GetMeasureTicks();

    // The destination tracks, and how far past start the paste reaches (copied note offs may
    // lie beyond the clip's length).
    std::vector<CTrack*> tracks;
    std::uint64_t reach = m_length;
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        const DWORD n = firstTrack + DWORD(i);
        CTrack* track = n <= MAX_TRACKS ? song.GetTrack(WORD(n)) : nullptr;
        if (!track)
            break;
        tracks.push_back(track);
        for (const CMidiEvent& e : *m_lists[i])
            reach = std::max<std::uint64_t>(reach, std::uint64_t(e.GetTime()) + 1);
    }
    // Ticks are 32-bit: a paste past the last tick must not wrap into the song's start.
    if (start + (reach ? reach - 1 : 0) > LAST_TICK)
        return FALSE;

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        CTrack* track = tracks[i];
        // An empty list clears its destination too; a clip of no length clears nothing.
        if (m_length)
            track->ClearRange(DWORD(start), DWORD(start + m_length - 1));
        PasteList(track->GetEventList(), *m_lists[i], DWORD(start), BYTE(track->GetNumber()));
    }
    return TRUE;
}

BOOL CMeasureClip::PasteRepeatedly(CSong& song, WORD firstTrack, DWORD measure, DWORD count) {
    CWaitCursor wait;
    const std::uint64_t step = GetMeasureCount(song);
    for (DWORD i = 0; i < count; ++i) {
        const std::uint64_t m = measure + i * step;
        if (m > LAST_TICK || !Paste(song, firstTrack, DWORD(m)))
            return FALSE;
    }
    return TRUE;
}

DWORD CMeasureClip::GetMeasureCount(const CSong& song) const {
    const DWORD m = song.GetMeasureTicks();
    if (m_length == 0 || m == 0)
        return 0;
    return (m_length - 1) / m + 1;
}

void CMeasureClip::AddTakeList(CTrack& track) {
    if (m_ownsLists)
        NewList() = track.GetEventList();
    else
        m_lists.push_back(&track.GetEventList());
    m_length = track.GetEndTime();
}
