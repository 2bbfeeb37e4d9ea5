// The clock of a take: turns the time stamps of recorded input (milliseconds since the
// recording started) into ticks after the recording's start, with the tempo that was in force
// at each stamp. A tempo changed while recording changes the playing tempo at once, so what is
// played after the change lands where the song, now faster or slower, had got to.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <vector>

class CTakeClock {
public:
    // A recording at `tempo` in a meter whose beat is a 1/denominator note.
    void Start(WORD denominator, WORD tempo);
    // The tempo is `tempo` from `atMs` on. Changes come in time order. Throws std::bad_alloc.
    void ChangeTempo(DWORD atMs, WORD tempo);
    // Ticks at `ms`: (960 / denominator) × tempo × ms / 60000 summed over the tempos in force,
    // exact, saturating at the largest tick.
    DWORD Ticks(DWORD ms) const;

private:
    struct Segment {
        DWORD startMs;
        std::uint64_t units; // ticks × 60000 at startMs
        WORD tempo;
    };
    // The segment in force at `ms`.
    const Segment& At(DWORD ms) const;
    std::uint64_t Units(DWORD ms) const;

    WORD m_beat = 240;
    std::vector<Segment> m_segments{{0, 0, 120}};
};
