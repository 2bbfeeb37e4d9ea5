#include "recording/take_clock.h"

#include "song/musical_time.h"

#include <algorithm>

void CTakeClock::Start(WORD denominator, WORD tempo) {
    m_beat = BeatTicks(0, denominator);
    m_denominator = denominator;
    m_map.reset();
    m_startTick = 0;
    m_baseTempo = tempo;
    m_segments.assign(1, Segment{0, 0, tempo});
}

void CTakeClock::Start(WORD denominator, WORD tempo, const CTempoMap& map, DWORD startTick) {
    Start(denominator, tempo);
    if (!map.HasChanges())
        return;
    m_map = map;
    m_startTick = startTick;
    m_segments.assign(1, Segment{0, map.TickToNanoseconds(startTick), tempo});
}

void CTakeClock::Ratio(WORD tempo, std::uint64_t* num, std::uint64_t* den) const {
    // Playing at another base tempo scales every tempo of the map as the song does: the first
    // becomes the new tempo and the others keep their ratio to it.
    if (tempo == m_baseTempo) {
        *num = *den = 1;
        return;
    }
    *num = m_map->GetChanges().front().microseconds;
    *den = BeatsPerMinuteToMicroseconds(tempo, m_denominator);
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
    const std::uint64_t elapsed = ms - std::min(ms, s.startMs);
    if (!m_map)
        return s.units + elapsed * m_beat * s.tempo;
    std::uint64_t num = 1;
    std::uint64_t den = 1;
    Ratio(s.tempo, &num, &den);
    return s.units + std::uint64_t((unsigned __int128)elapsed * 1'000'000u * num / den);
}

DWORD CTakeClock::Ticks(DWORD ms, DWORD fractionNs) const {
    const Segment& s = At(ms);
    const unsigned __int128 elapsedNs =
        (unsigned __int128)(ms - std::min(ms, s.startMs)) * 1'000'000u + fractionNs % 1'000'000u;
    if (m_map) {
        std::uint64_t num = 1;
        std::uint64_t den = 1;
        Ratio(s.tempo, &num, &den);
        const DWORD tick = m_map->NanosecondsToTick(std::uint64_t(s.units + elapsedNs * num / den));
        return tick > m_startTick ? tick - m_startTick : 0;
    }
    // units are ticks × 60000 (a tempo in beats per minute, a time in ms); here in ns.
    const unsigned __int128 ticks =
        ((unsigned __int128)s.units * 1'000'000u + elapsedNs * m_beat * s.tempo) /
        (60000u * 1'000'000ull);
    return ticks > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(ticks);
}
