// Musical time: 960 ticks per whole note, 240 per quarter. Every tick/measure/beat
// conversion of the engine is here.
#pragma once

#include "platform/types.h"

constexpr WORD TICKS_PER_WHOLE = 960;
constexpr WORD TICKS_PER_QUARTER = TICKS_PER_WHOLE / 4;
// The last tick an event of the song may have: a playback's end marker goes two ticks after
// the last event, and that must still be a 32-bit tick.
constexpr DWORD MAX_SONG_TICK = 0xFFFFFFFDu;

// Length of a beat (a note of the denominator's value), 16-bit arithmetic.
constexpr WORD BeatTicks(WORD /*numerator*/, WORD denominator) {
    return denominator ? WORD(TICKS_PER_WHOLE / denominator) : WORD(0);
}

// Length of a measure: (numerator × 960) / denominator, product and quotient in 16 bits.
constexpr WORD MeasureTicks(WORD numerator, WORD denominator) {
    return denominator ? WORD(WORD(numerator * TICKS_PER_WHOLE) / denominator) : WORD(0);
}

// First tick of measure m (counting from 1) for measure length M.
constexpr DWORD MeasureStartTick(DWORD measure, WORD measureTicks) {
    return measure ? (measure - 1) * DWORD(measureTicks) : 0;
}

// Last tick of measure m.
constexpr DWORD MeasureLastTick(DWORD measure, WORD measureTicks) {
    return measure * DWORD(measureTicks) - 1;
}

// measure : beat : clock, all counting beats and measures from 1, as ticks.
constexpr DWORD PositionTicks(DWORD measure, DWORD beat, DWORD clock, WORD numerator,
                              WORD denominator) {
    return (measure - 1) * MeasureTicks(numerator, denominator) +
           (beat - 1) * BeatTicks(numerator, denominator) + clock;
}

// Ticks after a recording's start for a time stamp in milliseconds: (960 / denominator) ×
// tempo × ms / 60000. The product is formed in 64 bits (in 32 bits it would wrap after about
// two and a half minutes at 4/4, 120) and the result saturates at the largest tick.
constexpr DWORD MillisecondsToTicks(DWORD ms, WORD denominator, WORD tempo) {
    const std::uint64_t ticks =
        std::uint64_t(BeatTicks(0, denominator)) * tempo * std::uint64_t(ms) / 60000u;
    return ticks > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(ticks);
}
