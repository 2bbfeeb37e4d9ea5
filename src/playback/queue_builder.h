// Turns the song into playback queue records: complete short messages (channel substituted)
// with the distance in ticks to the next one. UI thread only.
#pragma once

#include "playback/loop_seam.h"
#include "playback/track_cursor.h"
#include "rtshared/shared_blocks.h"
#include "song/tempo_map.h"
#include "song/track_list.h"
#include "song/transport.h"

#include <span>
#include <vector>

// Sends every track's instrument (a program change on its channel, for the tracks with both) as
// a playback starts.
void SendInstruments(const CTrackList& tracks, HMIDIOUT hmo);
// fPlay[n] / bInstrument[n] of the block from track n, n = 1-99.
void FillPlayFlags(const CTrackList& tracks, PLAYBACKBLOCK& block);
void FillInstrumentFlags(const CTrackList& tracks, PLAYBACKBLOCK& block);

// The metronome ticks of a playback, one per beat from tick 0 while below the limit (200
// measures, or the song's end when that is later; a loop ticks to its end wherever that lies).
// Generated on demand instead of stored.
class CMetronomeSource {
public:
    void Begin(const CTrackList& tracks, DWORD start, WORD numerator, WORD denominator,
               DWORD atLeast = 0);
    // The next tick at or after the start, or nullptr when the ticks are exhausted.
    const CMidiEvent* Peek();
    void Advance();

private:
    CMidiEvent m_tick{0, STATUS_METRONOME_TICK, 0, 0, METRONOME_TRACK};
    DWORD m_next = 0;
    DWORD m_limit = 0;
    WORD m_beat = 0;
    bool m_done = true;
};

// The end marker of a playback that ends with the song: one record just after the song's last
// event, where the callback ends the playback. Generated like the metronome's ticks, so the song
// is not touched; it goes with the last track to end (the first of them on a tie).
class CEndMarkerSource {
public:
    // Armed for a playback of `tracks` from `start` (not when the song has no track, nor when
    // the marker lies before the start).
    void Begin(const CTrackList& tracks, DWORD start);
    void Clear() { m_done = true; }
    // Whether the playback has an end marker, and its tick.
    bool IsArmed() const { return m_armed; }
    DWORD GetTick() const { return m_marker.GetTime(); }
    // The marker while it is still to come, else nullptr.
    const CMidiEvent* Peek() const { return m_done ? nullptr : &m_marker; }
    void Advance() { m_done = true; }

private:
    CMidiEvent m_marker{0, STATUS_END_MARKER, END_MARKER_DATA1, END_MARKER_DATA2, 0};
    bool m_armed = false;
    bool m_done = true;
};

// The next event to play over the tracks' cursors (and the metronome, which comes after every
// track's event of the same tick) and the end marker (after the tracks' events, before the
// metronome's tick of its tick); nullptr when all are exhausted. Events before `start` are
// skipped. `channel`, when given, receives the channel its track plays on (NO_CHANNEL for the
// generated events). The event returned stays valid until the next call.
const CMidiEvent* NextEvent(std::vector<CTrackCursor>& cursors, DWORD start,
                            CMetronomeSource* metronome, BYTE* channel = nullptr,
                            CEndMarkerSource* endMarker = nullptr);

// The tempo changes a playback follows: at most one per tick (the last of a tick holds), in
// time order, and the tempo before the first of them. A copy taken when the playback starts,
// so the song's own tempo events may change meanwhile (the tempo set while playing rescales
// them). Empty: the song has no tempo events.
struct PlaybackTempo {
    std::vector<CTempoMap::Change> changes;
    DWORD firstMicroseconds = 0; // the song's first tempo event, which the base tempo follows

    static PlaybackTempo FromMap(const CTempoMap& map);
    bool Empty() const { return changes.empty(); }
    // The tempo in force at `tick`, in microseconds per quarter note (0 when empty).
    DWORD MicrosecondsAt(DWORD tick) const;
    // The time of `tick` from the song's start in 1/6 ns, modulo 6: what the callback's
    // remainder holds when the playback's first record is at `tick`.
    DWORD SixthsAt(DWORD tick) const;
    // The fastest tempo of the map, in beats per minute of `denominator` notes.
    WORD FastestBeatsPerMinute(WORD denominator) const;
};

// The queue builder's state for one playback: the previous-record slot and the two flags.
//
// A looping playback is queued as one endless timeline: each pass plays the loop's events (the
// first from the start on), and the next pass's events follow one loop length later, so every
// distance is exact and nothing drifts however often it goes round. At the seam the notes still
// sounding are ended, the controllers the loop changed are set back (CLoopSeam), and with a
// tempo map the tempo of the loop's start is queued again.
class CQueueBuilder {
public:
    // Prepares a playback of `tracks` from `start`, with a tempo record in the queue at each tempo
    // change after the first record, repeating `loop` when it is not empty (`start` must then lie
    // before the loop's end). With `endMarker` (a playback that ends with the song, neither
    // looping nor recording) an end marker follows the song's last event.
    void Begin(CTrackList* tracks, DWORD start, WORD numerator, WORD denominator,
               PlaybackTempo tempo = {}, LoopRange loop = {}, bool endMarker = false);
    void End() {
        m_pTracks = nullptr;
        m_cursors.clear();
        m_loopStarts.clear();
    }
    // Where the bytes of long (system-exclusive) messages go; without an area they are lost.
    void SetLongData(EVENTRING* area) { m_longData = area; }
    // Long messages of this playback that could not be queued (longer than half the area).
    DWORD GetLongLost() const { return m_longLost; }
    // The tick of the playback's first record (valid once one was queued or primed).
    DWORD GetFirstTick() const { return m_firstTick; }

    // Queues the previous event with its distance to `e` (nullptr: the end of the song); a
    // channel message of `e` goes out on `channel`. TRUE while more records may be written,
    // FALSE once the queue is full.
    BOOL QueueEvent(EVENTRING* queue, const CMidiEvent* e, BYTE channel = NO_CHANNEL);
    // Tops the queue up until it is full or the song is exhausted.
    void FillQueue(EVENTRING* queue);

    BOOL IsFirst() const { return m_bFirst; }
    BOOL IsFlushed() const { return m_bFlushed; }
    // The song's last record has been queued: nothing more will come.
    BOOL IsExhausted() const { return m_bExhausted; }

private:
    // Queues the previous record with its distance to `next` at `time` (nullptr: the end).
    // Times count on the playback's timeline: a song tick plus the loop's passes so far. A
    // long `next` brings its bytes along.
    BOOL QueueRecord(EVENTRING* queue, const QUEUEREC* next, std::uint64_t time,
                     std::span<const BYTE> bytes = {});
    // Whether the previous record, if long, has room in the long-message area now.
    bool PrevFits() const;
    // The time of the next event NextEvent would yield; false when there is none.
    bool PeekNextTime(DWORD* time);
    // The loop's end is reached: prepares the seam's records and the next pass. False when a
    // whole pass brought nothing to play (there will never be anything).
    bool GoRound();

    CTrackList* m_pTracks = nullptr;
    std::vector<CTrackCursor> m_cursors; // one per track of m_pTracks
    DWORD m_start = 0;                   // where the pass being queued starts
    WORD m_numerator = 4;
    WORD m_denominator = 4;
    CMetronomeSource m_metronome;
    CEndMarkerSource m_endMarker;
    PlaybackTempo m_tempo;
    std::size_t m_nextTempo = 0; // the first change not yet queued
    LoopRange m_loop;
    std::uint64_t m_offset = 0; // timeline time of the pass's song tick 0
    DWORD m_passes = 0;
    DWORD m_passRecords = 0; // events queued in this pass
    CLoopSeam m_seam;
    std::vector<QUEUEREC> m_seamRecords; // queued at m_seamTime, from m_seamNext on
    std::size_t m_seamNext = 0;
    std::uint64_t m_seamTime = 0;
    // Each track's cursor at the loop's start, found at the first seam: the song is not edited
    // while it plays, and a short loop goes round often. Like the cursors, made anew for each
    // playback.
    std::vector<CEventList::POSITION> m_loopStarts;
    QUEUEREC m_prev{};
    std::vector<BYTE> m_prevBytes; // the previous record's bytes when it is a long message
    // Records still to queue at m_pendingTime, before the next event (the instruments after a
    // reset).
    std::vector<QUEUEREC> m_pending;
    std::uint64_t m_pendingTime = 0;
    std::uint64_t m_prevTime = 0;
    EVENTRING* m_longData = nullptr;
    DWORD m_longLost = 0;
    DWORD m_firstTick = 0;
    BOOL m_bFirst = TRUE;
    BOOL m_bFlushed = TRUE;
    BOOL m_bExhausted = TRUE;
};

// How far ahead a full playback queue reaches at least, in milliseconds of the song's densest
// stretch: the UI thread may be late with a refill by that much before the queue runs dry.
constexpr DWORD QUEUE_AHEAD_MS = 500;

// Records the playback queue needs so that, full, it holds QUEUE_AHEAD_MS of the densest
// stretch of the song from `start` at `tempo` (metronome ticks included); at least
// QUEUE_CAPACITY, at most QUEUE_MAX_CAPACITY.
// `endMarker`: the playback has one (it counts as one more record at the song's end).
DWORD QueueCapacityFor(const CTrackList& tracks, DWORD start, WORD denominator, WORD tempo,
                       bool endMarker = false);

// The record for an event: status with `channel` (1-16, its track's) substituted (not for
// system messages, nor for NO_CHANNEL), data bytes, track number.
QUEUEREC MakeQueueRecord(const CMidiEvent& e, DWORD delta, BYTE channel);

// What a system-exclusive event of the song sends, into `out`: an F0 event its bytes after F0;
// an F7 event (an "escape") exactly the bytes it holds, which may be a packet of a message sent
// in pieces or any other bytes. Empty when there is nothing to send.
void LongMessageBytes(const CMidiEvent& e, std::vector<BYTE>& out);
// Whether the bytes are exactly one short message (status and its data bytes), which an
// escape may hold, such as a real-time message; it is then sent as a short message.
bool IsOneShortMessage(std::span<const BYTE> bytes);
// Whether the bytes are a General MIDI system on, a GS reset or an XG system on or reset: a
// device takes them to set every part back to its defaults, programs included.
bool IsResetMessage(std::span<const BYTE> bytes);

// Bytes the long-message area needs so that, full, it holds every system-exclusive message of
// the song from `start` (twice the longest at least); between LONG_DATA_CAPACITY and
// LONG_DATA_MAX_CAPACITY.
DWORD LongDataCapacityFor(const CTrackList& tracks, DWORD start);
