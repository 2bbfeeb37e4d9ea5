// The document: time signature, tempo, file names and the 99 tracks.
#pragma once

#include "song/track_list.h"

#include <atomic>
#include <string>

constexpr WORD MIN_TEMPO = 1;
constexpr WORD MAX_TEMPO = 300;
constexpr WORD DEFAULT_TEMPO = 120;

struct TimeSignature {
    WORD numerator = 4;
    WORD denominator = 4;
};

class CSong {
public:
    CSong() : m_tracks(this) {}
    CSong(const CSong&) = delete;
    CSong& operator=(const CSong&) = delete;
    virtual ~CSong() = default;

    // Empty 4/4 song at tempo 120 with 99 tracks, "Untitled", unchanged.
    void InitNew();

    BOOL IsChanged() const { return m_changed; }
    void SetChanged(BOOL changed) { m_changed = changed; }

    const TimeSignature& GetTimeSignature() const { return m_timeSig; }
    void SetTimeSignature(WORD numerator, WORD denominator);
    WORD GetMeasureTicks() const;
    WORD GetBeatTicks() const;

    WORD GetTempo() const { return m_tempo; }
    // Limits to 1-300, marks the song changed and tells a running playback and recording.
    void SetTempo(WORD bpm);
    // Where a running playback reads its tempo; SetTempo writes through it. nullptr: none.
    void SetTempoSink(std::atomic<WORD>* sink) { m_tempoSink = sink; }

    CTrack* GetTrack(WORD n) const { return m_tracks.GetTrack(n); }
    CTrackList& GetTrackList() { return m_tracks; }
    const CTrackList& GetTrackList() const { return m_tracks; }
    DWORD GetMeasureCount() const;
    WORD GetUsedTrackCount() const { return m_tracks.GetUsedTrackCount(); }
    BOOL HasEventAfter(DWORD t) const { return m_tracks.HasEventAfter(t); }

    // Marks the song changed and starts a take at the first tick of startMeasure, or at
    // startTick when the recording starts inside the measure (the transport position).
    BOOL StartRecording(IRecordingInput* input, WORD startMeasure);
    BOOL StartRecording(IRecordingInput* input, WORD startMeasure, DWORD startTick);

    // Starts a playback (or the output side of a recording) at tick `start`; the caller then
    // posts the start message to the output. FALSE, with the song unchanged, on failure.
    BOOL Play(IPlaybackOutput* out, BOOL metronome, BOOL recording, DWORD start);
    // Stops it again: afterwards the song holds exactly what it held before Play. `in` may be
    // null; it is called into only while it records.
    void Stop(IPlaybackOutput* out, IRecordingInput* in);

    std::string GetPathName() const { return m_pathName; }
    void SetPathName(const std::string& s) { m_pathName = s; }
    std::string GetTitle() const { return m_title; }
    void SetTitle(const std::string& s) { m_title = s; }
    std::string GetExtension() const { return m_extension; }
    void SetExtension(const std::string& s) { m_extension = s; }

private:
    BOOL m_changed = FALSE;
    TimeSignature m_timeSig;
    WORD m_tempo = DEFAULT_TEMPO;
    CTrackList m_tracks;
    std::string m_pathName;
    std::string m_title;
    std::string m_extension;
    std::atomic<WORD>* m_tempoSink = nullptr;
    IRecordingInput* m_pRecording = nullptr; // the input of the running recording
};
