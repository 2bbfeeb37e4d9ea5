// The ticks covered by a region of whole measures, shared by the region operations.
#pragma once

#include "song/song.h"

#include <algorithm>
#include <cstdint>

struct RegionTicks {
    DWORD from = 0;   // first tick
    DWORD length = 0; // 0: the region covers no ticks
    DWORD Last() const { return from + length - 1; }
};

// Measures count from 1 and are inclusive; songs may run past 65,535 measures. A first measure of
// 0 or one after the last measure gives no ticks rather than a wrapped range; a region reaching
// past the last tick a song can hold ends there, and one that starts beyond it covers nothing.
inline RegionTicks GetRegionTicks(const CSong& song, DWORD firstMeasure, DWORD lastMeasure) {
    const std::uint64_t m = song.GetMeasureTicks();
    if (firstMeasure == 0 || lastMeasure < firstMeasure || m == 0)
        return {};
    const std::uint64_t from = (std::uint64_t(firstMeasure) - 1) * m;
    const std::uint64_t to =
        std::min<std::uint64_t>(std::uint64_t(lastMeasure) * m - 1, 0xFFFFFFFEu);
    if (from > to)
        return {};
    return {DWORD(from), DWORD(to - from + 1)};
}
