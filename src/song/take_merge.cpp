// Recording on the song's side: starting a take for the record track and merging it back.
#include "song/measure_clip.h"
#include "song/musical_time.h"
#include "song/song.h"

#include <new>

namespace {

// Pastes the clip's first list into `track` from startTick on: the ticks of the clip's length
// from there are cleared (notes begun earlier keep their ends; nothing is cleared when
// merging) and the clip's events are inserted at their times + startTick. This is the measure
// paste anchored at a tick, so a take started inside a measure lands where it was played.
void PasteAtTick(const CMeasureClip& clip, CTrack& track, DWORD startTick, bool replace) {
    const DWORD length = clip.GetLength();
    if (length == 0 || clip.IsEmpty())
        return; // an empty take replaces nothing
    constexpr DWORD kLastTick = 0xFFFFFFFFu;
    const DWORD last = length - 1 > kLastTick - startTick ? kLastTick : startTick + length - 1;
    if (replace)
        track.ClearRange(startTick, last);
    // Each event goes where InsertSorted would put it (before every event of the same time),
    // but the place is searched from the previous one: the take is in time order, so a long
    // take merges into a long track in one pass instead of one walk from the tail per event.
    CEventList& events = track.GetEventList();
    CEventList::POSITION pos = events.begin();
    DWORD previous = 0;
    for (const CMidiEvent& e : clip.GetList(0)) {
        CMidiEvent copy = e;
        copy.SetTime(e.GetTime() > kLastTick - startTick ? kLastTick : e.GetTime() + startTick);
        copy.SetTrack(BYTE(track.GetNumber()));
        if (copy.GetTime() < previous)
            pos = events.begin();
        while (pos != events.end() && pos->GetTime() < copy.GetTime())
            ++pos;
        pos = events.InsertBefore(pos, copy);
        previous = copy.GetTime();
    }
}

} // namespace

EngineResult CTrackList::StartRecording(IRecordingInput* input, WORD numerator, WORD denominator,
                                        WORD tempo, WORD startMeasure, DWORD startTick) {
    m_recordMeasure = startMeasure;
    m_recordStartTick = startTick;
    m_recordTrack = FindRecordTrack();
    if (!m_recordTrack)
        return EngineError::NoRecordTrack;
    if (!input)
        return EngineError::InputStartFailed; // nothing to record from
    return input->StartRecording(numerator, denominator, tempo, m_recordTrack->GetNumber());
}

void CTrackList::MergeTake(CEventList events) {
    CTrack* record = m_recordTrack;
    if (!record || events.IsEmpty())
        return;
    CTrack take;
    take.SetNumber(record->GetNumber());
    take.GetEventList() = std::move(events);
    CMeasureClip clip(FALSE);
    clip.AddTakeList(take);
    PasteAtTick(clip, *record, m_recordStartTick, m_takeMode == TakeMode::Replace);
    // The clip does not own the take's list; the take (and its events) goes with `take`.
}

EngineResult CSong::StartRecording(IRecordingInput* input, WORD startMeasure) {
    return StartRecording(input, startMeasure, MeasureStartTick(startMeasure, GetMeasureTicks()));
}

EngineResult CSong::StartRecording(IRecordingInput* input, WORD startMeasure, DWORD startTick) {
    SetChanged(TRUE);
    m_pRecording = input;
    if (input)
        input->SetTempoMap(GetTempoMap(), startTick);
    return m_tracks.StartRecording(input, m_timeSig.numerator, m_timeSig.denominator, m_tempo,
                                   startMeasure, startTick);
}
