#include "song/song.h"

#include "song/musical_time.h"

#include <algorithm>

void CSong::InitNew() {
    m_changed = FALSE;
    m_tracks.RemoveAll();
    m_tracks.CreateTracks();
    m_timeSig = TimeSignature{4, 4};
    m_tempo = DEFAULT_TEMPO;
    m_pathName = "Untitled";
    m_title = "Untitled";
    m_extension = "mid";
}

void CSong::SetTimeSignature(WORD numerator, WORD denominator) {
    m_changed = TRUE;
    m_timeSig = TimeSignature{numerator, denominator};
}

WORD CSong::GetMeasureTicks() const {
    return MeasureTicks(m_timeSig.numerator, m_timeSig.denominator);
}

WORD CSong::GetBeatTicks() const {
    return BeatTicks(m_timeSig.numerator, m_timeSig.denominator);
}

void CSong::SetTempo(WORD bpm) {
    m_changed = TRUE;
    m_tempo = std::clamp<WORD>(bpm, MIN_TEMPO, MAX_TEMPO);
    if (m_tempoSink)
        m_tempoSink->store(m_tempo, std::memory_order_release);
    if (m_pRecording && m_pRecording->IsRecording())
        m_pRecording->TempoChanged(m_tempo);
}

DWORD CSong::GetMeasureCount() const {
    const DWORD m = GetMeasureTicks();
    if (m == 0)
        return 0;
    const DWORD end = m_tracks.GetEndTime();
    // (end + M - 1) / M without the 32-bit wrap near the top of the range.
    return end / m + (end % m ? 1 : 0);
}

BOOL CSong::Play(IPlaybackOutput* out, BOOL metronome, BOOL recording, DWORD start) {
    if (!out)
        return FALSE;
    if (!m_tracks.Play(out, start, recording, metronome, m_tempo, m_timeSig.numerator,
                       m_timeSig.denominator))
        return FALSE;
    SetTempoSink(out->GetTempoWord());
    return TRUE;
}

void CSong::Stop(IPlaybackOutput* out, IRecordingInput* in) {
    SetTempoSink(nullptr);
    m_pRecording = nullptr;
    m_tracks.Stop(out, in);
}
