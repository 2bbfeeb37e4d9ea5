/*
 * Keeps the song's meter, base tempo and names, and keeps the tempo and time-signature events read
 * from a file in step with the user's settings. SetTempo and SetTimeSignature mark the song
 * changed and then call MatchTempoEvents; the SetFile setters only store a value. Play gives the
 * output the tempo map and the tracks, then points the tempo sink at the output's tempo word, so
 * SetTempo reaches the running playback until Stop clears the sink.
 */
#include "song/song.h"

#include "song/musical_time.h"

#include <algorithm>
#include <vector>

void CSong::InitNew() {
    SetChanged(FALSE);
    m_tracks.RemoveAll();
    m_tracks.CreateTracks();
    m_conductor.RemoveAll();
    m_timeSig = TimeSignature{4, 4};
    m_tempo = DEFAULT_TEMPO;
    m_pathName = "Untitled";
    m_title = "Untitled";
    m_extension = "mid";
}

void CSong::SetTimeSignature(WORD numerator, WORD denominator) {
    SetChanged(TRUE);
    m_timeSig = TimeSignature{numerator, denominator};
    auto removeChanges = [](CEventList& list) {
        // RemoveEvent returns the iterator after the removed event, so only the other branch
        // advances; advancing after a removal would skip an event.
        for (auto it = list.begin(); it != list.end();)
            it = it->IsMeta(META_TIME_SIGNATURE) ? list.RemoveEvent(it) : std::next(it);
    };
    removeChanges(m_conductor);
    for (const auto& t : m_tracks)
        removeChanges(t->GetEventList());
    // Runs after the meter is set, because the tempo in beats per minute is read against the new
    // denominator.
    MatchTempoEvents();
}

void CSong::SetFileTimeSignature(WORD numerator, WORD denominator) {
    m_timeSig = TimeSignature{numerator, denominator};
}

BOOL CSong::HasTimeSignatureChanges() const {
    BOOL found = FALSE;
    ForEachEventList([&](const CEventList& list) {
        // Once an event is found, the || skips AnyOf for the remaining lists.
        found =
            found || list.AnyOf([](const CMidiEvent& e) { return e.IsMeta(META_TIME_SIGNATURE); });
    });
    return found;
}

WORD CSong::GetMeasureTicks() const {
    return MeasureTicks(m_timeSig.numerator, m_timeSig.denominator);
}

WORD CSong::GetBeatTicks() const {
    return BeatTicks(m_timeSig.numerator, m_timeSig.denominator);
}

void CSong::SetTempo(WORD bpm) {
    SetChanged(TRUE);
    m_tempo = std::clamp<WORD>(bpm, MIN_TEMPO, MAX_TEMPO);
    MatchTempoEvents();
    if (m_tempoSink)
        m_tempoSink->store(m_tempo, std::memory_order_release);
    if (m_pRecording && m_pRecording->IsRecording())
        m_pRecording->TempoChanged(m_tempo);
}

void CSong::SetFileTempo(DWORD microseconds) {
    // Neither clamped to 1-300 nor marked changed: the song is being read, not edited.
    m_tempo = MicrosecondsToBeatsPerMinute(microseconds, m_timeSig.denominator);
}

void CSong::MatchTempoEvents() {
    const CTempoMap map(*this);
    if (!map.HasChanges())
        return;
    const DWORD first = map.GetChanges().front().microseconds;
    if (MicrosecondsToBeatsPerMinute(first, m_timeSig.denominator) == m_tempo)
        return; // as read, or already in step: the bytes stay
    const DWORD target = BeatsPerMinuteToMicroseconds(m_tempo, m_timeSig.denominator);
    auto rescale = [&](CEventList& list) {
        for (CMidiEvent& e : list) {
            const DWORD us = TempoEventMicroseconds(e);
            if (us == 0)
                continue;
            // us × target / first, rounded to nearest; the rest of the event's bytes stay.
            const std::uint64_t scaled = (std::uint64_t(us) * target + first / 2) / first;
            // Clamped to 1..0xFFFFFF, the range of the three bytes written below. Example: with
            // first 500000 and target 400000, a later event of 600000 becomes 480000, keeping its
            // ratio to the first.
            const DWORD v = DWORD(std::clamp<std::uint64_t>(scaled, 1, 0xFFFFFF));
            std::vector<BYTE> bytes(e.GetBytes().begin(), e.GetBytes().end());
            bytes[0] = BYTE(v >> 16);
            bytes[1] = BYTE(v >> 8);
            bytes[2] = BYTE(v);
            e.SetBytes(bytes);
        }
    };
    rescale(m_conductor);
    for (const auto& t : m_tracks)
        rescale(t->GetEventList());
}

DWORD CSong::GetMeasureCount() const {
    const DWORD m = GetMeasureTicks();
    if (m == 0)
        return 0;
    // Example: with M = 1920, an end of 1921 gives 1 + 1 = 2 measures, and an end of 0 gives 0.
    const DWORD end = m_tracks.GetEndTime();
    // (end + M - 1) / M without the 32-bit wrap near the top of the range.
    return end / m + (end % m ? 1 : 0);
}

BOOL CSong::Play(IPlaybackOutput* out, const PlayRequest& request) {
    if (!out)
        return FALSE;
    PlayRequest r = request;
    // A recording never loops: an empty LoopRange replaces the requested one.
    if (r.recording)
        r.loop = LoopRange{};
    r.start = r.loop.StartFor(r.start);
    // The output gets the tempo map before the tracks start playing into it.
    out->SetTempoMap(GetTempoMap());
    if (!m_tracks.Play(out, r, m_tempo, m_timeSig.numerator, m_timeSig.denominator))
        return FALSE;
    // Only on success: after a failed start, SetTempo writes to no output.
    SetTempoSink(out->GetTempoWord());
    return TRUE;
}

void CSong::Stop(IPlaybackOutput* out, IRecordingInput* in) {
    // Cleared first, so SetTempo no longer writes into the output being stopped.
    SetTempoSink(nullptr);
    m_pRecording = nullptr;
    m_tracks.Stop(out, in);
}
