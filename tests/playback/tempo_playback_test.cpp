// Songs with tempo changes, played in simulated time: every message and every beat comes at the
// exact time the song's tempo map gives it.
#include "playback_fixture.h"

#include "song/musical_time.h"
#include "song/tempo_map.h"

#include <algorithm>
#include <string>

namespace {

CMidiEvent Tempo(DWORD time, DWORD us, BYTE track = 0) {
    const BYTE b[3] = {BYTE(us >> 16), BYTE(us >> 8), BYTE(us)};
    return CMidiEvent::MakeMeta(time, META_TEMPO, b, track);
}

class TempoPlaybackTest : public PlaybackTest {
protected:
    // Tempo events in the conductor, or in track 3 for a negative tick (its tempo events
    // count as well).
    void SetTempos(const std::vector<std::pair<long, DWORD>>& changes) {
        for (auto [tick, us] : changes) {
            if (tick < 0)
                Track(3).GetEventList().InsertSorted(Tempo(DWORD(-tick), us, 3));
            else
                song.GetConductor().InsertSorted(Tempo(DWORD(tick), us));
        }
        song.SetFileTempo(song.GetTempoMap().GetChanges().front().microseconds);
    }
    // Notes on track 1 at each of `ticks`.
    void Notes(const std::vector<DWORD>& ticks) {
        Track(1).SetPlay();
        for (DWORD t : ticks)
            Add(1, t, 0x90, BYTE(40 + t % 50), 100);
    }
};

struct TempoCase {
    std::string name;
    std::vector<std::pair<long, DWORD>> changes; // tick (negative: in track 3), µs per quarter
    std::vector<DWORD> notes;
    DWORD start;
};

TEST_F(TempoPlaybackTest, EveryMessageAndBeatComesAtTheMapsTime) {
    const TempoCase cases[] = {
        {"two tempos", {{0, 500000}, {960, 1000000}}, {0, 240, 959, 960, 961, 1440, 1920}, 0},
        {"several changes, odd tempos, one in a track",
         {{0, 500000}, {480, 437501}, {-700, 333333}, {1000, 461538}, {1700, 1234567}},
         {0, 1, 100, 479, 480, 481, 699, 700, 701, 999, 1001, 1500, 1699, 1701, 2400},
         0},
        {"a change between beats and between notes",
         {{0, 500000}, {130, 700001}, {1111, 299999}},
         {0, 100, 200, 1000, 1200, 1900},
         0},
        {"the first change after the start",
         {{480, 600000}, {960, 400000}},
         {0, 480, 700, 1200},
         0},
        {"starting in the middle after a change",
         {{0, 500000}, {480, 437501}, {1000, 461539}},
         {0, 480, 1100, 1301, 1700, 2000},
         1201},
        {"starting on a change", {{0, 500000}, {960, 1000001}}, {960, 1000, 1500}, 960},
    };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.name);
        song.InitNew();
        out.Clear();
        listener.beatTimes.clear();
        listener.beats.clear();
        SetTempos(c.changes);
        Notes(c.notes);
        const CTempoMap map = song.GetTempoMap();

        const std::int64_t t0 = Play(c.start, TRUE);
        Run();
        ASSERT_FALSE(wnd.IsPlaying());

        // The first record (a note or a beat at or after the start) goes out 1 ms after the
        // start message; every other at its distance on the map from that one.
        std::vector<DWORD> played;
        std::copy_if(c.notes.begin(), c.notes.end(), std::back_inserter(played),
                     [&](DWORD t) { return t >= c.start; });
        const WORD beat = song.GetBeatTicks();
        const DWORD firstBeat = (c.start + beat - 1) / beat * beat;
        const DWORD first = std::min(played.front(), firstBeat);
        auto ideal = [&](DWORD tick) {
            return t0 + kMs +
                   std::int64_t(map.TickToNanoseconds(tick) - map.TickToNanoseconds(first));
        };
        const auto records = out.Records();
        ASSERT_EQ(records.size(), played.size());
        for (std::size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ(records[i].timeNs, ideal(played[i])) << "note at tick " << played[i];
        // Beats up to the end of the song (the marker comes after the last note).
        ASSERT_EQ(listener.beatTimes.size(), (played.back() - firstBeat) / beat + 1);
        for (std::size_t i = 0; i < listener.beatTimes.size(); ++i)
            EXPECT_EQ(listener.beatTimes[i], ideal(DWORD(firstBeat + i * beat))) << "beat " << i;
    }
}

// The tempo set while playing takes effect with the next distance; every tempo of the map follows
// it, the later ones keeping their ratio to the first.
TEST_F(TempoPlaybackTest, TheTempoSetWhilePlayingScalesTheWholeMap) {
    SetTempos({{0, 500000}, {960, 1000000}, {1440, 750000}});
    Notes({0, 240, 480, 720, 960, 1200, 1440, 1680});
    const std::int64_t t0 = Play();
    Run(t0 + kMs + 1); // the first note went out; its 500 ms distance is armed
    song.SetTempo(60); // the first tempo doubles its length: so do the others
    Run();
    const auto r = out.Records();
    ASSERT_EQ(r.size(), 8u);
    const std::int64_t gaps[] = {500, 1000, 1000, 1000, 2000, 2000, 1500};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(r[i + 1].timeNs - r[i].timeNs, gaps[i] * kMs) << i;
    // The song's own tempo events were scaled the same way.
    const CTempoMap map = song.GetTempoMap();
    const auto& changes = map.GetChanges();
    EXPECT_EQ(changes[1].microseconds, 2000000u);
    EXPECT_EQ(changes[2].microseconds, 1500000u);
}

TEST_F(TempoPlaybackTest, BackToTheStartingTempoPlaysTheMapAsItIs) {
    SetTempos({{0, 500000}, {480, 600000}});
    Notes({0, 240, 480, 720, 960});
    const std::int64_t t0 = Play();
    Run(t0 + kMs + 1);
    song.SetTempo(240); // from the second note on: 250 ms a beat
    Run(t0 + kMs + 500 * kMs + 1);
    song.SetTempo(120); // from the third note on: the map as it is
    Run();
    const auto r = out.Records();
    ASSERT_EQ(r.size(), 5u);
    const std::int64_t gaps[] = {500, 250, 600, 600};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r[i + 1].timeNs - r[i].timeNs, gaps[i] * kMs) << i;
}

// A tempo record whose value looks like the end-of-song marker is a tempo, not the end.
TEST_F(TempoPlaybackTest, ATempoThatLooksLikeTheEndMarkerDoesNotEndTheSong) {
    SetTempos({{0, 500000}, {240, END_MARKER_MESSAGE & 0xFFFFFF}});
    Notes({0, 240, 241});
    Play();
    Run();
    EXPECT_EQ(out.Records().size(), 3u);
}

// Without tempo events nothing changes: the song's one tempo times everything, as before.
TEST_F(TempoPlaybackTest, ASongWithoutTempoEventsQueuesNoTempoRecords) {
    Notes({0, 240, 480});
    song.SetTempo(97);
    const std::int64_t t0 = Play();
    EXPECT_EQ(wnd.GetBlock()->dwMicroseconds, 0u);
    Run();
    const auto r = out.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].timeNs, t0 + kMs + std::int64_t(480) * 4 * 62'500'000 / 97);
}

} // namespace
