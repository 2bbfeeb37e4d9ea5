// Looping playback in simulated time: every message of every pass comes at its exact time on the
// endless timeline (one loop length after its twin of the pass before, also across tempo
// changes inside the loop), notes sounding at the loop's end end there, held controllers are set
// back, and the metronome and the position go round with the loop.
#include "playback_fixture.h"

#include "song/tempo_map.h"

#include <algorithm>
#include <string>

namespace {

CMidiEvent Tempo(DWORD time, DWORD us) {
    const BYTE b[3] = {BYTE(us >> 16), BYTE(us >> 8), BYTE(us)};
    return CMidiEvent::MakeMeta(time, META_TEMPO, b, 0);
}

bool IsNoteOn(DWORD m) {
    return (m & 0xF0) == 0x90 && ((m >> 16) & 0xFF);
}

struct Message {
    DWORD tick; // on the timeline: the song tick plus the passes' lengths before it
    DWORD msg;
};

class LoopPlaybackTest : public PlaybackTest {
protected:
    // The song's notes on track 1 (channel 1): each (tick, note, length).
    void Notes(const std::vector<std::tuple<DWORD, BYTE, DWORD>>& notes) {
        Track(1).SetPlay();
        for (auto [tick, note, length] : notes) {
            Add(1, tick, 0x90, note, 100);
            Add(1, tick + length, 0x80, note, 0);
        }
    }

    // What the loop should send over `passes` passes from `start`: the events of [start, end)
    // and then of [loop start, end) again and again, one loop length later each time, each pass
    // ended by a note off for every note still sounding.
    std::vector<Message> Expected(DWORD start, LoopRange loop, int passes) {
        std::vector<std::pair<DWORD, DWORD>> events; // song tick, message
        for (const CMidiEvent& e : Track(1).GetEventList())
            if (!e.HasBytes())
                events.emplace_back(e.GetTime(),
                                    MakeShortMsg(e.GetStatus(), e.GetData1(), e.GetData2()));
        std::vector<Message> out;
        DWORD offset = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const DWORD from = pass == 0 ? start : loop.start;
            std::vector<DWORD> sounding;
            for (auto [tick, msg] : events) {
                if (tick < from || tick >= loop.end)
                    continue;
                out.push_back({tick + offset, msg});
                const BYTE note = BYTE(msg >> 8);
                if (IsNoteOn(msg))
                    sounding.push_back(note);
                else if (auto it = std::find(sounding.begin(), sounding.end(), note);
                         it != sounding.end())
                    sounding.erase(it);
            }
            std::sort(sounding.begin(), sounding.end());
            for (BYTE note : sounding)
                out.push_back({loop.end + offset, MakeShortMsg(0x80, note, 0)});
            offset += pass == 0 ? loop.end - loop.start : loop.Length();
        }
        return out;
    }
};

struct SeamCase {
    std::string name;
    WORD tempo;
    DWORD start;
};

// Measures 2-3 of 4/4 loop; a note held over the loop's end is ended at the seam, and the note
// at the loop's end itself (the first of measure 4) never plays.
TEST_F(LoopPlaybackTest, EveryPassComesOneLoopLengthAfterTheOneBefore) {
    const SeamCase cases[] = {
        {"from the start, into the loop", 120, 0},
        {"from inside the loop, an odd tempo", 97, 1300},
        {"from a position between beats", 211, 1001},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        song.InitNew();
        out.Clear();
        song.SetTempo(c.tempo);
        Notes({{0, 40, 100},
               {960, 60, 240},
               {960, 64, 480},
               {1500, 67, 10},
               {2700, 72, 300},
               {2880, 76, 100}});
        const LoopRange loop{960, 2880};
        const std::int64_t t0 = Play(c.start, FALSE, loop);
        // Five passes and more: the loop lasts 1920 ticks.
        const std::int64_t loopNs = std::int64_t(1920) * 4 * 62'500'000 / c.tempo;
        Run(t0 + 7 * loopNs);
        ASSERT_TRUE(wnd.IsPlaying()) << "a loop never ends by itself";
        song.Stop(&wnd, nullptr);

        const std::vector<Message> expected = Expected(c.start, loop, 5);
        const auto records = out.Records();
        ASSERT_GE(records.size(), expected.size());
        // The first record is the first note or metronome beat at or after the start.
        const DWORD first = std::min(expected.front().tick, (c.start + 239) / 240 * 240);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(records[i].msg, expected[i].msg) << i;
            // Exact: the remainder of every distance is carried, never dropped.
            const std::int64_t ideal =
                t0 + kMs + std::int64_t(expected[i].tick - first) * 4 * 62'500'000 / c.tempo;
            ASSERT_EQ(records[i].timeNs, ideal) << i << " at tick " << expected[i].tick;
        }
        for (const auto& r : records)
            EXPECT_NE(r.msg & 0xFFFF, 0x4C90u) << "the note at the loop's end never plays";
    }
}

// Nothing sounds twice at the seam: the note off of a held note goes out before the next
// pass's first note on, at the same moment, and every pass plays each note on once.
TEST_F(LoopPlaybackTest, NoGapAndNoDoubledNoteAtTheSeam) {
    Track(1).SetPlay();
    Add(1, 960, 0x90, 60, 100);
    Add(1, 1920, 0x90, 60, 100);
    Add(1, 1920, 0x80, 60, 0); // goes before the note on of its tick
    Add(1, 3120, 0x80, 60, 0);
    const LoopRange loop{960, 2880};
    const std::int64_t t0 = Play(960, FALSE, loop);
    Run(t0 + 3 * 4000 * kMs + 2 * kMs);
    song.Stop(&wnd, nullptr);
    const auto r = out.Records();
    // Per pass (4 s at 120): note on 60 at 960, at 1920 its note off and the next note on, the
    // seam's note off at 2880 (the note's own off lies beyond the loop), with the next pass's
    // note on at the same moment.
    const std::vector<DWORD> pass = {0x643C90, 0x3C80, 0x643C90, 0x3C80};
    ASSERT_GE(r.size(), 3 * pass.size());
    for (std::size_t i = 0; i < 3 * pass.size(); ++i) {
        EXPECT_EQ(r[i].msg, pass[i % pass.size()]) << i;
        EXPECT_EQ(r[i].timeNs, t0 + kMs + std::int64_t((i + 1) / 2) * 2000 * kMs) << i;
    }
}

// Controllers the loop leaves changed are set back at the seam to what they were at its start:
// a sustain pedal held down is released, a volume changed inside comes back to the one set
// before the loop, a bend returns to the centre. Nothing is sent for what the loop leaves as
// it found it.
TEST_F(LoopPlaybackTest, HeldControllersAreSetBackAtTheSeam) {
    Track(1).SetPlay();
    Add(1, 0, 0xB0, 7, 90);      // volume before the loop
    Add(1, 10, 0xB0, 10, 30);    // pan before the loop, untouched in it
    Add(1, 1000, 0xB0, 64, 127); // pedal down, never released inside
    Add(1, 1100, 0xB0, 7, 50);
    Add(1, 1200, 0xE0, 0, 0x60); // bend up
    Add(1, 1300, 0xB0, 91, 40);  // reverb: no value before, no default: left alone
    Add(1, 1400, 0xB0, 1, 0);    // modulation back to its default already
    Add(1, 3000, 0xB0, 64, 0);   // beyond the loop
    const LoopRange loop{960, 1920};
    const std::int64_t t0 = Play(0, FALSE, loop);
    Run(t0 + 10000 * kMs);
    song.Stop(&wnd, nullptr);
    const std::vector<DWORD> firstPass = {0x5A07B0, 0x1E0AB0, 0x7F40B0, 0x3207B0,
                                          0x6000E0, 0x285BB0, 0x0001B0};
    const std::vector<DWORD> seam = {0x5A07B0, 0x0040B0, 0x4000E0};
    const auto m = out.Messages();
    ASSERT_GE(m.size(), firstPass.size() + seam.size() + 5);
    EXPECT_EQ(std::vector<DWORD>(m.begin(), m.begin() + 7), firstPass);
    EXPECT_EQ(std::vector<DWORD>(m.begin() + 7, m.begin() + 10), seam);
    // The second pass plays the loop's own events again.
    EXPECT_EQ(std::vector<DWORD>(m.begin() + 10, m.begin() + 15),
              std::vector<DWORD>(firstPass.begin() + 2, firstPass.end()));
}

// A tempo map with changes inside the loop: each pass starts again with the tempo of the loop's
// start, and every message comes at the map's exact time on the endless timeline.
TEST_F(LoopPlaybackTest, TempoChangesInsideTheLoopRepeatExactly) {
    const std::vector<std::pair<DWORD, DWORD>> changes = {
        {0, 500000}, {1200, 700001}, {1700, 333333}, {2100, 461539}};
    for (auto [tick, us] : changes)
        song.GetConductor().InsertSorted(Tempo(tick, us));
    song.SetFileTempo(changes.front().second);
    Notes({{240, 50, 100}, {960, 60, 300}, {1250, 62, 10}, {1800, 64, 500}, {2000, 65, 100}});
    const LoopRange loop{960, 1920}; // the change at 2100 lies beyond it
    const std::int64_t t0 = Play(0, FALSE, loop);

    // Time of a tick from the song's start in 1/6 ns, exactly.
    auto units = [&](DWORD tick) {
        unsigned __int128 u = 0;
        DWORD from = 0;
        DWORD us = changes.front().second;
        for (auto [t, v] : changes) {
            if (t > tick)
                break;
            u += (unsigned __int128)(t - from) * us * 25;
            from = t;
            us = v;
        }
        return u + (unsigned __int128)(tick - from) * us * 25;
    };
    const unsigned __int128 loopUnits = units(loop.end) - units(loop.start);
    // On the timeline: pass 0 is the song itself, pass k follows k - 1 loop lengths after the
    // loop's first end.
    auto timeline = [&](DWORD tick) {
        const DWORD length = loop.Length();
        if (tick < loop.end)
            return units(tick);
        const DWORD pass = (tick - loop.start) / length;
        return units(loop.end) + (pass - 1) * loopUnits + units(tick - pass * length) -
               units(loop.start);
    };
    Run(t0 + 14000 * kMs);
    song.Stop(&wnd, nullptr);

    const std::vector<Message> expected = Expected(0, loop, 4);
    const auto records = out.Records();
    ASSERT_GE(records.size(), expected.size());
    // The first record is the metronome's beat at tick 0.
    const auto firstNs = std::int64_t(timeline(0) / 6);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(records[i].msg, expected[i].msg) << i;
        const std::int64_t ideal =
            t0 + kMs + std::int64_t(timeline(expected[i].tick) / 6) - firstNs;
        ASSERT_EQ(records[i].timeNs, ideal) << i << " at tick " << expected[i].tick;
    }
}

// The metronome clicks every beat across the seam, the first beat of each pass is the loop's
// first downbeat, and each pass tells the listener where the position goes back to.
TEST_F(LoopPlaybackTest, TheMetronomeAndThePositionGoRoundWithTheLoop) {
    song.SetTimeSignature(3, 4);
    Add(1, 100, 0x90, 60, 100);
    const LoopRange loop{720, 2160};                // measures 2-3 of 3/4
    const std::int64_t t0 = Play(1200, TRUE, loop); // inside measure 2, beat 3 (1200 is beat 3)
    Run(t0 + kMs + 12 * 500 * kMs);
    song.Stop(&wnd, nullptr);
    // Beats at 1200, 1440 (measure 3), 1680, 1920, then 720 (measure 2) ... every 500 ms.
    ASSERT_EQ(listener.beatTimes.size(), 13u);
    for (std::size_t i = 0; i < listener.beatTimes.size(); ++i)
        EXPECT_EQ(listener.beatTimes[i], t0 + kMs + std::int64_t(i) * 500 * kMs) << i;
    EXPECT_EQ(listener.downbeats, (std::vector<BOOL>{FALSE, TRUE, FALSE, FALSE, TRUE, FALSE, FALSE,
                                                     TRUE, FALSE, FALSE, TRUE, FALSE, FALSE}));
    EXPECT_EQ(listener.loopBacks, (std::vector<DWORD>{720, 720}));
    // The first beat of a pass counts as a first beat: the position was just set back.
    EXPECT_EQ(listener.beats[4], TRUE);
    EXPECT_EQ(listener.beats[10], TRUE);
    EXPECT_EQ(std::count(listener.beats.begin(), listener.beats.end(), TRUE), 3);
}

// Loop on, started after the loop's end: the song's Play starts it at the loop's start. A
// recording never loops and keeps no loop.
TEST_F(LoopPlaybackTest, AStartAfterTheLoopBeginsAtItsStartAndARecordingNeverLoops) {
    Notes({{960, 60, 100}});
    const std::int64_t t0 = Play(5000, FALSE, LoopRange{960, 1920});
    Run(t0 + kMs + 1);
    ASSERT_EQ(out.Records().size(), 1u);
    EXPECT_EQ(out.Records()[0].msg, 0x643C90u);
    song.Stop(&wnd, nullptr);

    PlayRequest r;
    r.recording = true;
    r.loop = LoopRange{960, 1920};
    ASSERT_TRUE(song.Play(&wnd, r));
    EXPECT_TRUE(wnd.GetLoop().IsEmpty());
    song.Stop(&wnd, nullptr);
}

} // namespace
