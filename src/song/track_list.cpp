/*
 * Owns the numbered tracks in a vector and answers list-wide questions about them. It manages the
 * temporary metronome track for playback and runs the stop sequence for recording. Play appends
 * track 100 before asking the output to start. Stop stops output and input, merges any take, and
 * only then removes the metronome. The recording input is told about the merge after that removal.
 */
#include "song/track_list.h"

#include "platform/report.h"
#include "song/musical_time.h"

#include <algorithm>
#include <new>

void CTrackList::CreateTracks() {
    try {
        // When memory runs out, the tracks already built are kept.
        for (WORD n = 1; n <= MAX_TRACKS; ++n)
            AddTrack(n);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    }
}

CTrack* CTrackList::AddTrack(WORD n) {
    auto track = std::make_unique<CTrack>(m_pSong);
    track->SetNumber(n);
    if (n <= 16)
        track->SetChannel(BYTE(n), FALSE);
    if (n == 1)
        track->SetRecord();
    m_tracks.push_back(std::move(track));
    return m_tracks.back().get();
}

CTrack* CTrackList::GetTrack(WORD n) const {
    if (n == 0 || n > m_tracks.size())
        return nullptr;
    // CreateTracks appends tracks from 1 upward, so index n - 1 holds track n.
    return m_tracks[n - 1].get();
}

void CTrackList::RemoveAll() {
    m_tracks.clear();
    // The record pointer is cleared with the tracks so it cannot point at a freed track.
    m_recordTrack = nullptr;
}

CTrack* CTrackList::FindRecordTrack() const {
    for (const auto& t : m_tracks) {
        if (t->GetRecord())
            return t.get();
    }
    return nullptr;
}

DWORD CTrackList::GetEndTime() const {
    DWORD end = 0;
    for (const auto& t : m_tracks)
        end = std::max(end, t->GetEndTime());
    return end;
}

CTrack* CTrackList::FindLatestTrack() const {
    CTrack* latest = nullptr;
    DWORD latestEnd = 0;
    for (const auto& t : m_tracks) {
        // Only a strictly later end replaces the current one, so of tied tracks the earliest in
        // the list is returned.
        if (!latest || t->GetEndTime() > latestEnd) {
            latest = t.get();
            latestEnd = t->GetEndTime();
        }
    }
    return latest;
}

BOOL CTrackList::HasEventAfter(DWORD t) const {
    for (const auto& track : m_tracks) {
        if (track->HasEventAfter(t))
            return TRUE;
    }
    return FALSE;
}

WORD CTrackList::GetUsedTrackCount() const {
    WORD blank = 0;
    // Counts blank tracks from the tail only. Example: tracks 95-99 blank gives 5, and the result
    // is 94.
    for (auto it = m_tracks.rbegin(); it != m_tracks.rend(); ++it) {
        if (!(*it)->IsBlank())
            break;
        ++blank;
    }
    return WORD(MAX_TRACKS - std::min<WORD>(blank, MAX_TRACKS));
}

void CTrackList::AddMetronomeTrack(WORD numerator, WORD denominator) {
    try {
        CTrack* metronome = AddTrack(METRONOME_TRACK);
        // Clicks cover at least 200 measures, or the song's end if that is later.
        const DWORD limit = GetMetronomeLimit(numerator, denominator);
        const WORD beat = BeatTicks(numerator, denominator);
        if (limit == 0 || beat == 0)
            return;
        CEventList& events = metronome->GetEventList();
        for (DWORD t = 0;; t += beat) {
            events.AddTail(CMidiEvent(t, STATUS_METRONOME_TICK, 0, 0, METRONOME_TRACK));
            // Example: limit 960 and beat 240 give clicks at 0, 240, 480 and 720; at 720 the
            // difference is 240 and the loop stops. Because t stays below limit, the subtraction
            // never wraps.
            if (limit - t <= beat) // next tick would reach the limit (or wrap)
                break;
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    }
}

DWORD CTrackList::GetMetronomeLimit(WORD numerator, WORD denominator) const {
    return std::max<DWORD>(200 * DWORD(MeasureTicks(numerator, denominator)), GetEndTime());
}

void CTrackList::RemoveMetronomeTrack() {
    if (!m_tracks.empty() && m_tracks.back()->GetNumber() == METRONOME_TRACK)
        m_tracks.pop_back();
}

BOOL CTrackList::Play(IPlaybackOutput* out, const PlayRequest& request, WORD tempo, WORD numerator,
                      WORD denominator) {
    if (!out)
        return FALSE;
    try {
        AddTrack(METRONOME_TRACK);
    } catch (const std::bad_alloc&) {
        // Playback goes on without a metronome track when it cannot be added.
        ReportOutOfMemory();
    }
    if (!out->StartPlayback(*this, request, numerator, denominator, tempo)) {
        // Nothing plays, so nothing would stop it: leave the song as it was.
        RemoveMetronomeTrack();
        return FALSE;
    }
    return TRUE;
}

void CTrackList::Stop(IPlaybackOutput* out, IRecordingInput* in) {
    if (out)
        out->StopPlayback();
    const bool recording = in && in->IsRecording();
    if (recording) {
        in->StopRecording();
        try {
            // ReleaseTake hands over the events; MergeTake pastes them into the record track that
            // StartRecording found.
            MergeTake(in->ReleaseTake());
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
        }
        if (CTrack* record = FindRecordTrack())
            record->SetPlay();
    }
    // The metronome goes only after the merge, and TakeMerged is called only after it is gone.
    RemoveMetronomeTrack();
    if (recording) {
        if (CTrack* record = FindRecordTrack())
            in->TakeMerged(record->GetNumber());
    }
}
