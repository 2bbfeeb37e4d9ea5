// The tempo map: exact times across tempo changes, and the song's one tempo without any.
#include "song/song.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs a microseconds-per-quarter value into the three big-endian bytes of a tempo meta event.
CMidiEvent Tempo(DWORD time, DWORD us, BYTE track = 0) {
    const BYTE b[3] = {BYTE(us >> 16), BYTE(us >> 8), BYTE(us)};
    return CMidiEvent::MakeMeta(time, META_TEMPO, b, track);
}

struct Song {
    Song() { song.InitNew(); }
    CSong song;
};

TEST(TempoMap, WithoutTempoEventsTheSongsTempoHolds) {
    // One tick lasts denominator × 62 500 000 / tempo ns, as playback counts it.
    const std::pair<WORD, WORD> cases[] = {{120, 4}, {97, 4}, {97, 8}, {1, 64}, {300, 1}};
    for (auto [tempo, denominator] : cases) {
        Song s;
        s.song.SetTempo(tempo);
        s.song.SetTimeSignature(4, denominator);
        const CTempoMap map = s.song.GetTempoMap();
        EXPECT_FALSE(map.HasChanges());
        // 0xFFFFFFFF checks that the largest tick does not overflow; the expected value is worked
        // in 128 bits, e.g. tempo 120, denominator 4, tick 1: 4 × 62500000 / 120 = 2083333 ns.
        for (DWORD tick : {0u, 1u, 239u, 123457u, 0xFFFFFFFFu}) {
            const unsigned __int128 exact =
                (unsigned __int128)tick * denominator * 62'500'000u / tempo;
            EXPECT_EQ(map.TickToNanoseconds(tick), std::uint64_t(exact)) << tempo << " " << tick;
        }
        EXPECT_EQ(map.GetTempoAt(5000), tempo);
    }
}

TEST(TempoMap, TimesAcrossAChangeAreExact) {
    Song s;
    s.song.GetConductor().AddTail(Tempo(0, 500000));
    // A tempo event on a track counts as a change just like one in the conductor, giving two
    // changes.
    s.song.GetTrack(3)->GetEventList().AddTail(Tempo(960, 1000000, 3)); // 120, then 60
    const CTempoMap map = s.song.GetTempoMap();
    ASSERT_EQ(map.GetChanges().size(), 2u);
    const std::pair<DWORD, std::uint64_t> cases[] = {
        {0, 0},
        {1, 2'083'333},        // 500000 × 1000 / 240, rounded down
        {960, 2'000'000'000},  // four beats at 120
        {961, 2'004'166'666},  // then 1/240 s... at 60
        {1920, 6'000'000'000}, // and four beats at 60
        {1921, 6'004'166'666},
    };
    for (auto [tick, ns] : cases) {
        EXPECT_EQ(map.TickToNanoseconds(tick), ns) << tick;
        EXPECT_EQ(map.NanosecondsToTick(ns), tick) << tick;
    }
    // One nanosecond before tick 960's time still maps to tick 959: the reverse mapping rounds
    // down.
    EXPECT_EQ(map.NanosecondsToTick(1'999'999'999), 959u);
    EXPECT_EQ(map.GetTempoAt(959), 120);
    EXPECT_EQ(map.GetTempoAt(960), 60);
}

TEST(TempoMap, ManyChangesCarryNoRoundingError) {
    Song s;
    std::vector<DWORD> us;
    for (DWORD i = 0; i < 500; ++i) {
        us.push_back(400001 + i * 997); // odd values: no tick lasts a whole nanosecond count
        // A new tempo every 7 ticks, from tick 0 to 3493; the loop below runs on to tick 3599,
        // past the last change.
        s.song.GetConductor().AddTail(Tempo(i * 7, us.back()));
    }
    const CTempoMap map = s.song.GetTempoMap();
    unsigned __int128 sixthsOfNs = 0; // exact time in 1/6 ns
    for (DWORD tick = 0; tick < 3600; ++tick) {
        const std::uint64_t ns = std::uint64_t(sixthsOfNs / 6);
        ASSERT_EQ(map.TickToNanoseconds(tick), ns) << tick;
        ASSERT_EQ(map.NanosecondsToTick(ns), tick) << tick;
        // A tick at us µs per quarter lasts us × 1000 / 240 = us × 25 / 6 ns, so us × 25 is added
        // in sixths; tick / 7 picks the tempo in force, capped at the last.
        sixthsOfNs += std::uint64_t(us[std::min<DWORD>(tick / 7, 499)]) * 25;
        // The nanosecond before the next tick's time still maps to this tick.
        ASSERT_EQ(map.NanosecondsToTick(std::uint64_t(sixthsOfNs / 6) - 1), tick) << tick;
    }
}

TEST(TempoMap, TheFirstTempoHoldsFromTheStartAndTheLastOfATickWins) {
    Song s;
    s.song.GetConductor().AddTail(Tempo(960, 600000));
    s.song.GetConductor().AddTail(Tempo(1920, 300000));
    s.song.GetConductor().AddTail(Tempo(1920, 1200000));
    const CTempoMap map = s.song.GetTempoMap();
    // The first tempo, 600000 µs or 100 a minute, also governs the ticks before 960: 960 ticks are
    // four quarters of 0.6 s.
    EXPECT_EQ(map.TickToNanoseconds(960), 2'400'000'000u);
    EXPECT_EQ(map.TickToNanoseconds(1920), 4'800'000'000u);
    // Of the two events at 1920 the later one, 1200000 µs, wins: 240 ticks take 1.2 s, landing on
    // 6 s.
    EXPECT_EQ(map.TickToNanoseconds(2160), 5'999'999'999u + 1); // a quarter at 50
    EXPECT_EQ(map.GetTempoAt(0), 100);
    EXPECT_EQ(map.GetTempoAt(2000), 50);
}

TEST(TempoMap, EventsThatAreNoTemposAreLeftOut) {
    Song s;
    const BYTE shortTempo[2] = {0x07, 0xA1};
    const BYTE zero[3] = {0, 0, 0};
    // A two-byte tempo, a zero tempo, another meta type and a status with no kept bytes each add
    // no change.
    s.song.GetConductor().AddTail(CMidiEvent::MakeMeta(0, META_TEMPO, shortTempo));
    s.song.GetConductor().AddTail(CMidiEvent::MakeMeta(0, META_TEMPO, zero));
    s.song.GetConductor().AddTail(CMidiEvent::MakeMeta(0, 0x50, zero));
    s.song.GetConductor().AddTail(CMidiEvent(0, 0xFF, META_TEMPO, 0)); // no kept bytes
    EXPECT_FALSE(s.song.GetTempoMap().HasChanges());
}

} // namespace
