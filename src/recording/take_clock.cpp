#include "recording/take_clock.h"

#include "song/musical_time.h"

#include <algorithm>

void CTakeClock::Start(WORD denominator, WORD tempo) {
    m_beat = BeatTicks(0, denominator);
    m_segments.assign(1, Segment{0, 0, tempo});
}

void CTakeClock::ChangeTempo(DWORD atMs, WORD tempo) {
    const std::uint64_t units = Units(atMs);
    // Several changes at one millisecond: the last holds.
    while (m_segments.size() > 1 && m_segments.back().startMs >= atMs)
        m_segments.pop_back();
    if (m_segments.back().startMs >= atMs)
        m_segments.back().tempo = tempo;
    else
        m_segments.push_back(Segment{atMs, units, tempo});
}

const CTakeClock::Segment& CTakeClock::At(DWORD ms) const {
    auto after = std::upper_bound(m_segments.begin(), m_segments.end(), ms,
                                  [](DWORD t, const Segment& s) { return t < s.startMs; });
    return after == m_segments.begin() ? m_segments.front() : *std::prev(after);
}

std::uint64_t CTakeClock::Units(DWORD ms) const {
    const Segment& s = At(ms);
    return s.units + std::uint64_t(ms - std::min(ms, s.startMs)) * m_beat * s.tempo;
}

DWORD CTakeClock::Ticks(DWORD ms) const {
    const std::uint64_t ticks = Units(ms) / 60000u;
    return ticks > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(ticks);
}
