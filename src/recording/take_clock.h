// The clock of a take: turns the time stamps of recorded input (milliseconds since the
// recording started, with the nanoseconds past them where a device stamps finer) into ticks after
// the recording's start, with the tempo that was in force at each stamp. A song with tempo events
// is followed along its tempo map from the tick where the recording started. A tempo changed while
// recording changes the playing tempo at once, so what is played after the change lands where the
// song, now faster or slower, had got to.
#pragma once

#include "platform/types.h"
#include "song/tempo_map.h"

#include <cstdint>
#include <optional>
#include <vector>

class CTakeClock {
public:
    // A recording at `tempo` in a meter whose beat is a 1/denominator note.
    void Start(WORD denominator, WORD tempo);
    // The same for a song whose tempo follows `map` (when it has tempo events), the recording
    // starting at `startTick`; `tempo` is the song's base tempo.
    void Start(WORD denominator, WORD tempo, const CTempoMap& map, DWORD startTick);
    // The tempo is `tempo` from `atMs` on. Changes come in time order. Throws std::bad_alloc.
    void ChangeTempo(DWORD atMs, WORD tempo);
    // Ticks at `ms`: without a map (960 / denominator) × tempo × ms / 60000 summed over the
    // tempos in force, exact; with one, the ticks the map reaches at that time. Saturating at
    // the largest tick. `fractionNs` (0-999999) is the part of the stamp past `ms`, from
    // devices that stamp finer than a millisecond (JACK ports stamp each message from its frame).
    DWORD Ticks(DWORD ms, DWORD fractionNs = 0) const;

private:
    struct Segment {
        DWORD startMs;
        // Without a map: ticks × 60000 at startMs. With one: the map's time at startMs, in ns.
        std::uint64_t units;
        WORD tempo;
    };
    // The segment in force at `ms`.
    const Segment& At(DWORD ms) const;
    std::uint64_t Units(DWORD ms) const;
    // With a map: how much map time passes per real time at base tempo `tempo` (num / den).
    void Ratio(WORD tempo, std::uint64_t* num, std::uint64_t* den) const;

    WORD m_beat = 240;
    WORD m_denominator = 4;
    std::vector<Segment> m_segments{{0, 0, 120}};
    std::optional<CTempoMap> m_map;
    DWORD m_startTick = 0;
    WORD m_baseTempo = 120; // the tempo at which the map's own times hold
};
