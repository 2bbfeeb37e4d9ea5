// The song's tracks: 1-99 in order, plus the metronome track (100) at the tail while playing.
#pragma once

#include "song/recorder.h"
#include "song/track.h"

#include <memory>
#include <vector>

constexpr WORD MAX_TRACKS = 99;

class CTrackList {
public:
    explicit CTrackList(CSong* song = nullptr) : m_pSong(song) {}
    CTrackList(const CTrackList&) = delete;
    CTrackList& operator=(const CTrackList&) = delete;

    // Tracks 1-99; reports "Out of Memory" and keeps what was built when memory runs out.
    void CreateTracks();
    // Creates track n (channel n for n <= 16, record track for n = 1) at the tail.
    CTrack* AddTrack(WORD n);
    // Element n - 1, or nullptr when the list is shorter.
    CTrack* GetTrack(WORD n) const;
    std::size_t GetCount() const { return m_tracks.size(); }
    void RemoveAll();

    CTrack* FindRecordTrack() const;
    DWORD GetEndTime() const;
    CTrack* FindLatestTrack() const;
    BOOL HasEventAfter(DWORD t) const;
    WORD GetUsedTrackCount() const;

    // Temporary events of a playback.
    void AddEndMarker();
    void RemoveEndMarker();
    BOOL HasEndMarker() const { return m_endMarkerAdded; }
    void AddMetronomeTrack(WORD numerator, WORD denominator);
    // Removes the tail track when it is the metronome track.
    void RemoveMetronomeTrack();

    // Recording state (the take is a temporary track outside the list).
    CTrack* GetRecordTrack() const { return m_recordTrack; }
    void SetRecordTrack(CTrack* t) { m_recordTrack = t; }
    CTrack* GetTakeTrack() const { return m_takeTrack.get(); }
    void SetTakeTrack(std::unique_ptr<CTrack> t) { m_takeTrack = std::move(t); }
    std::unique_ptr<CTrack> ReleaseTakeTrack() { return std::move(m_takeTrack); }
    WORD GetRecordMeasure() const { return m_recordMeasure; }
    void SetRecordMeasure(WORD m) { m_recordMeasure = m; }
    DWORD GetRecordStartTick() const { return m_recordStartTick; }

    // Starts a take for the record track at startTick (inside measure startMeasure). FALSE,
    // after "Please select a track to record first.", when no track records.
    BOOL StartRecording(IMidiRecorder* input, WORD numerator, WORD denominator, WORD tempo,
                        WORD startMeasure, DWORD startTick);
    // The take replaces the record track's ticks from the recording's start tick to the take's
    // last event; the take is deleted. An empty take changes nothing.
    void MergeTake();
    // The recording half of a stop: input stopped, take merged, record track played.
    // Does nothing when the input side is not recording.
    void StopRecording(IMidiRecorder* input);

    auto begin() const { return m_tracks.begin(); }
    auto end() const { return m_tracks.end(); }

private:
    std::vector<std::unique_ptr<CTrack>> m_tracks;
    BOOL m_endMarkerAdded = FALSE;
    CEventList* m_endMarkerList = nullptr;
    CTrack* m_recordTrack = nullptr;
    std::unique_ptr<CTrack> m_takeTrack;
    WORD m_recordMeasure = 0;
    DWORD m_recordStartTick = 0;
    CSong* m_pSong = nullptr;
};
