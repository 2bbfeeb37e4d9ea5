// The song's tempo over time. A song read from a file keeps the file's tempo events (in the
// conductor and in any track) with their bytes; the tempo map is built from them. A song
// without any has one tempo from start to end: the song's tempo.
//
// Tempo events count microseconds per quarter note, as files do. The song's own tempo counts
// beats (notes of the time signature's denominator) per minute; the two conversions below are
// the only place where one becomes the other.
#pragma once

#include "song/midi_event.h"

#include <cstdint>
#include <vector>

class CSong;

// Microseconds per quarter note of a tempo meta event; 0 when the event is none (not a tempo
// event, fewer than 3 bytes, or a tempo of 0).
DWORD TempoEventMicroseconds(const CMidiEvent& e);
// 60000000 × denominator / (4 × bpm), limited to 1 - 0xFFFFFF (what a tempo event holds).
DWORD BeatsPerMinuteToMicroseconds(WORD bpm, WORD denominator);
// 60000000 × denominator / (4 × microseconds), rounded down, limited to 1 - 300.
WORD MicrosecondsToBeatsPerMinute(DWORD microseconds, WORD denominator);

class CTempoMap {
public:
    struct Change {
        DWORD tick;
        DWORD microseconds; // per quarter note
    };

    // The map of the song as it is now: its tempo events in time order (on one tick, the
    // conductor's first, then track by track in list order). Before the first change the first
    // change's tempo holds, as the song's tempo is taken from it.
    explicit CTempoMap(const CSong& song);

    // True when the song has tempo events (otherwise the song's tempo holds throughout).
    bool HasChanges() const { return !m_changes.empty(); }
    const std::vector<Change>& GetChanges() const { return m_changes; }

    // Time of a tick from the song's start in nanoseconds, rounded down once: times across
    // any number of tempo changes carry no rounding error.
    std::uint64_t TickToNanoseconds(DWORD tick) const;
    // The last tick whose time is not later than `ns`.
    DWORD NanosecondsToTick(std::uint64_t ns) const;
    // The tempo in force at a tick, in the song's beats per minute.
    WORD GetTempoAt(DWORD tick) const;

private:
    using Wide = unsigned __int128;
    struct Segment {
        DWORD tick;    // first tick
        Wide units;    // time of the first tick, in units of 1/m_unitsPerNs ns
        DWORD perTick; // units per tick from here on
    };
    const Segment& SegmentAt(DWORD tick) const;

    std::vector<Change> m_changes;
    std::vector<Segment> m_segments; // at least one, the first at tick 0
    std::uint64_t m_unitsPerNs = 1;
    WORD m_tempo = 120;
    WORD m_denominator = 4;
};
