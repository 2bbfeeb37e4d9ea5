// The document: time signature, tempo, file names and the 99 tracks.
#pragma once

#include "song/tempo_map.h"
#include "song/track_list.h"

#include <atomic>
#include <functional>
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
    void SetChanged(BOOL changed) {
        const bool flipped = bool(m_changed) != bool(changed);
        m_changed = changed;
        if (flipped && m_changedListener)
            m_changedListener();
    }
    // Called each time the changed flag flips (the window title shows it). UI thread only.
    void SetChangedListener(std::function<void()> listener) {
        m_changedListener = std::move(listener);
    }

    const TimeSignature& GetTimeSignature() const { return m_timeSig; }
    // The user's choice: marks the song changed, removes the time-signature changes kept from
    // a file (the song has this one meter now) and keeps the tempo events in step with the
    // tempo, whose beats follow the denominator.
    void SetTimeSignature(WORD numerator, WORD denominator);
    // The meter chosen when a file is read; the file's own changes stay as they are.
    void SetFileTimeSignature(WORD numerator, WORD denominator);
    // Time-signature events kept from a file (which SetTimeSignature would remove).
    BOOL HasTimeSignatureChanges() const;
    WORD GetMeasureTicks() const;
    WORD GetBeatTicks() const;

    // The base tempo: the tempo at the start, or the song's only one.
    WORD GetTempo() const { return m_tempo; }
    // Limits to 1-300, marks the song changed and tells a running playback and recording.
    // Tempo events kept from a file follow: the first becomes this tempo and every later one
    // keeps its ratio to the first, so a ritardando stays a ritardando.
    void SetTempo(WORD bpm);
    // After reading a file: the base tempo is the first tempo event's, given in microseconds
    // per quarter note. Changes nothing else.
    void SetFileTempo(DWORD microseconds);
    CTempoMap GetTempoMap() const { return CTempoMap(*this); }
    // Where a running playback reads its tempo; SetTempo writes through it. nullptr: none.
    void SetTempoSink(std::atomic<WORD>* sink) { m_tempoSink = sink; }

    // Meta and system-exclusive events of the file's conductor chunk (the first chunk when it
    // holds nothing else: tempo map, meter, markers, its name...), in time order, written back
    // as the conductor chunk. Track number 0.
    CEventList& GetConductor() { return m_conductor; }
    const CEventList& GetConductor() const { return m_conductor; }
    // Calls f for the conductor and then for the event list of every track, in order.
    template <class F> void ForEachEventList(F&& f) const {
        f(m_conductor);
        for (const auto& t : m_tracks)
            f(static_cast<const CTrack&>(*t).GetEventList());
    }

    CTrack* GetTrack(WORD n) const { return m_tracks.GetTrack(n); }
    CTrackList& GetTrackList() { return m_tracks; }
    const CTrackList& GetTrackList() const { return m_tracks; }
    DWORD GetMeasureCount() const;
    WORD GetUsedTrackCount() const { return m_tracks.GetUsedTrackCount(); }
    BOOL HasEventAfter(DWORD t) const { return m_tracks.HasEventAfter(t); }

    // Marks the song changed and starts a take at the first tick of startMeasure, or at
    // startTick when the recording starts inside the measure (the transport position).
    // What is to be told comes back (CTrackList::StartRecording).
    EngineResult StartRecording(IRecordingInput* input, WORD startMeasure);
    EngineResult StartRecording(IRecordingInput* input, WORD startMeasure, DWORD startTick);

    // Starts a playback (or the output side of a recording, which never loops); the caller then
    // posts the start message to the output. A start at or after the loop's end begins at the
    // loop's start (LoopRange::StartFor). FALSE, with the song unchanged, on failure.
    BOOL Play(IPlaybackOutput* out, const PlayRequest& request);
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
    // Rewrites the kept tempo events so that the first gives the base tempo under the current
    // denominator; left alone when it already does.
    void MatchTempoEvents();

    BOOL m_changed = FALSE;
    std::function<void()> m_changedListener;
    TimeSignature m_timeSig;
    WORD m_tempo = DEFAULT_TEMPO;
    CTrackList m_tracks;
    CEventList m_conductor;
    std::string m_pathName;
    std::string m_title;
    std::string m_extension;
    std::atomic<WORD>* m_tempoSink = nullptr;
    IRecordingInput* m_pRecording = nullptr; // the input of the running recording
};
