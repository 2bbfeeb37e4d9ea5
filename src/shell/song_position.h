// The transport position, measure : beat : clock.
#pragma once

#include "platform/types.h"

class CSongPosition {
public:
    // A full int: songs run far past 32,767 measures.
    int m_measure = 1;
    short m_beat = 1;
    short m_clock = 0;

    DWORD GetTicks(WORD numerator, WORD denominator) const;
    // One beat on: past the last beat of the measure to beat 1 of the next. Clock unchanged.
    void AdvanceBeat(WORD numerator, WORD denominator);
    // False, unchanged, when measure < 1, beat < 1 or clock < 0.
    bool Set(int measure, int beat, int clock);
};
