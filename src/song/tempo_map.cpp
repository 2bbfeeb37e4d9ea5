/*
 * Converts between tempo-event microseconds and the song's beats per minute, and builds from the
 * song's tempo events a piecewise map from ticks to nanoseconds. The constructor gathers tempo
 * changes from every event list and sorts them stably by tick. It then turns them into segments,
 * each holding its exact start time in fractional units and its units per tick. Tick and time
 * lookups binary-search those segments. Without tempo events, one segment at the song's tempo
 * covers the whole song.
 */
#include "song/tempo_map.h"

#include "song/song.h"

#include <algorithm>

DWORD TempoEventMicroseconds(const CMidiEvent& e) {
    if (!e.IsMeta(META_TEMPO))
        return 0;
    const auto b = e.GetBytes();
    if (b.size() < 3)
        return 0;
    // The three bytes are read big-endian, so the result is at most 0xFFFFFF.
    return (DWORD(b[0]) << 16) | (DWORD(b[1]) << 8) | DWORD(b[2]);
}

DWORD BeatsPerMinuteToMicroseconds(WORD bpm, WORD denominator) {
    const std::uint64_t d = denominator ? denominator : 4;
    // Example: 120 bpm at denominator 4 gives 60000000 × 4 / 480 = 500000 µs; at denominator 8 the
    // same bpm gives 1000000 µs.
    const std::uint64_t us = 60'000'000ull * d / (4ull * std::max<WORD>(bpm, 1));
    return DWORD(std::clamp<std::uint64_t>(us, 1, 0xFFFFFF));
}

WORD MicrosecondsToBeatsPerMinute(DWORD microseconds, WORD denominator) {
    const std::uint64_t d = denominator ? denominator : 4;
    // Example: 500000 µs at denominator 4 gives 240000000 / 2000000 = 120 bpm.
    const std::uint64_t bpm = 60'000'000ull * d / (4ull * std::max<DWORD>(microseconds, 1));
    return WORD(std::clamp<std::uint64_t>(bpm, MIN_TEMPO, MAX_TEMPO));
}

CTempoMap::CTempoMap(const CSong& song)
    : m_tempo(song.GetTempo()), m_denominator(song.GetTimeSignature().denominator) {
    song.ForEachEventList([&](const CEventList& list) {
        // Most lists hold no tempo event: they are told by a quick look, and only the others
        // are walked in their order (the last tempo of a tick wins).
        if (!list.AnyOf([](const CMidiEvent& e) {
                return e.IsMeta(META_TEMPO) && TempoEventMicroseconds(e) != 0;
            }))
            return;
        for (const CMidiEvent& e : list) {
            if (const DWORD us = TempoEventMicroseconds(e))
                m_changes.push_back({e.GetTime(), us});
        }
    });
    std::stable_sort(m_changes.begin(), m_changes.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    if (m_changes.empty()) {
        // One tick lasts denominator × 62 500 000 / tempo ns: count in 1/tempo ns.
        const WORD d = m_denominator ? m_denominator : 4;
        // Counting in units of 1/tempo ns keeps the tick length an integer: at 120 bpm and
        // denominator 4, 250000000 units per tick are 2083333.3 ns.
        m_unitsPerNs = std::max<WORD>(m_tempo, 1);
        m_segments.push_back({0, 0, DWORD(d) * 62'500'000u});
        return;
    }
    // One tick lasts microseconds × 1000 / 240 = microseconds × 25 / 6 ns: count in 1/6 ns.
    m_unitsPerNs = 6;
    // The first change's tempo also covers the ticks before it. Example: 500000 µs gives 12500000
    // units of 1/6 ns per tick, which is about 2083333 ns.
    m_segments.push_back({0, 0, m_changes.front().microseconds * 25});
    for (const Change& c : m_changes) {
        Segment& last = m_segments.back();
        // The ticks are sorted, so c.tick is never below last.tick and the difference cannot wrap.
        const Wide units = last.units + Wide(c.tick - last.tick) * last.perTick;
        // A change on the segment's own tick replaces its rate; the stable sort keeps list order,
        // so the last one read wins.
        if (c.tick == last.tick)
            last.perTick = c.microseconds * 25; // a later event on the same tick wins
        else
            m_segments.push_back({c.tick, units, c.microseconds * 25});
    }
}

const CTempoMap::Segment& CTempoMap::SegmentAt(DWORD tick) const {
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), tick,
                               [](DWORD t, const Segment& s) { return t < s.tick; });
    // The first segment starts at tick 0, so upper_bound never returns begin and std::prev stays
    // valid.
    return *std::prev(it);
}

std::uint64_t CTempoMap::TickToNanoseconds(DWORD tick) const {
    const Segment& s = SegmentAt(tick);
    const Wide units = s.units + Wide(tick - s.tick) * s.perTick;
    // Only this single division rounds, so errors do not build up across segments.
    return std::uint64_t(units / m_unitsPerNs);
}

DWORD CTempoMap::NanosecondsToTick(std::uint64_t ns) const {
    // The last tick whose units are below (ns + 1) × unitsPerNs.
    const Wide limit = (Wide(ns) + 1) * m_unitsPerNs - 1;
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), limit,
                               [](Wide u, const Segment& s) { return u < s.units; });
    const Segment& s = *std::prev(it);
    // Dividing rounds down, which gives the last whole tick of the segment that is not past the
    // limit.
    const Wide ticks = s.tick + (limit - s.units) / s.perTick;
    return ticks > 0xFFFFFFFFu ? DWORD(0xFFFFFFFFu) : DWORD(ticks);
}

WORD CTempoMap::GetTempoAt(DWORD tick) const {
    if (m_changes.empty())
        return m_tempo;
    // With tempo changes, perTick is microseconds × 25, so dividing by 25 gives back the event's
    // microseconds.
    return MicrosecondsToBeatsPerMinute(SegmentAt(tick).perTick / 25, m_denominator);
}
