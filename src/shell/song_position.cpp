#include "shell/song_position.h"

#include "song/musical_time.h"

DWORD CSongPosition::GetTicks(WORD numerator, WORD denominator) const {
    // Past the last tick a song can hold the position saturates instead of wrapping to the
    // song's start.
    const std::uint64_t ticks =
        std::uint64_t(m_measure - 1) * MeasureTicks(numerator, denominator) +
        DWORD(WORD(m_beat - 1)) * BeatTicks(numerator, denominator) + DWORD(WORD(m_clock));
    return ticks > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(ticks);
}

void CSongPosition::AdvanceBeat(WORD numerator, WORD) {
    if (m_beat == short(numerator)) {
        m_beat = 1;
        ++m_measure;
    } else {
        ++m_beat;
    }
}

bool CSongPosition::Set(int measure, int beat, int clock) {
    if (measure < 1 || beat < 1 || clock < 0)
        return false;
    m_measure = measure;
    m_beat = short(beat);
    m_clock = short(clock);
    return true;
}
