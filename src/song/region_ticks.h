// The ticks covered by a region of whole measures, shared by the region operations.
#pragma once

#include "song/song.h"

struct RegionTicks {
    DWORD from = 0;   // first tick
    DWORD length = 0; // 0: the region covers no ticks
    DWORD Last() const { return from + length - 1; }
};

// Measures count from 1 and are inclusive. Products of two 16-bit values cannot pass 32 bits.
// A first measure of 0 or one after the last measure gives no ticks rather than a wrapped range.
inline RegionTicks GetRegionTicks(const CSong& song, WORD firstMeasure, WORD lastMeasure) {
    const DWORD m = song.GetMeasureTicks();
    if (firstMeasure == 0 || lastMeasure < firstMeasure || m == 0)
        return {};
    const DWORD from = (DWORD(firstMeasure) - 1) * m;
    const DWORD to = DWORD(lastMeasure) * m - 1;
    return {from, to - from + 1};
}
