/*
 * Checks the musical-time helpers and a new song's defaults and setters: tick lengths per time
 * signature, the clamped tempo and its sink, which setters set the changed flag, the measure and
 * used-track counts, and the metronome track added as track 100.
 */
#include "song/musical_time.h"
#include "song/song.h"
#include "song/song_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(MusicalTime, MeasureAndBeatLengths) {
    // Lengths follow measure = num × 960 / den and beat = 960 / den ticks; 6/8 gives 720 and 120.
    struct {
        WORD num, den, measure, beat;
    } cases[] = {{4, 4, 960, 240},    {3, 4, 720, 240}, {6, 8, 720, 120},
                 {16, 1, 15360, 960}, {1, 64, 15, 15},  {7, 8, 840, 120}};
    for (auto c : cases) {
        EXPECT_EQ(MeasureTicks(c.num, c.den), c.measure) << c.num << "/" << c.den;
        EXPECT_EQ(BeatTicks(c.num, c.den), c.beat) << c.num << "/" << c.den;
    }
    // Measure and beat count from 1, the tick from 0: measure 3, beat 2, tick 5 of 3/4 is two
    // whole measures, one beat and five ticks.
    EXPECT_EQ(PositionTicks(3, 2, 5, 3, 4), 2u * 720 + 240 + 5);
}

TEST(Song, NewSong) {
    CSong song;
    song.InitNew();
    EXPECT_EQ(song.GetTimeSignature().numerator, 4);
    EXPECT_EQ(song.GetTimeSignature().denominator, 4);
    EXPECT_EQ(song.GetTempo(), 120);
    EXPECT_EQ(song.GetTrackList().GetCount(), 99u);
    EXPECT_EQ(song.GetMeasureCount(), 0u);
    EXPECT_EQ(song.GetUsedTrackCount(), 0);
    EXPECT_EQ(song.GetTitle(), "Untitled");
    EXPECT_EQ(song.GetPathName(), "Untitled");
    EXPECT_EQ(song.GetExtension(), "mid");
    EXPECT_FALSE(song.IsChanged());
    for (WORD n = 1; n <= 99; ++n) {
        CTrack* t = song.GetTrack(n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetNumber(), n);
        // Tracks 1 to 16 start on their own number as channel; the rest start at 127.
        EXPECT_EQ(t->GetChannel(), n <= 16 ? n : 127);
        EXPECT_EQ(bool(t->GetRecord()), n == 1);
        EXPECT_FALSE(t->GetPlay());
        EXPECT_EQ(t->GetName(), " ");
    }
    EXPECT_EQ(song.GetTrack(100), nullptr);
}

TEST(Song, TempoIsLimitedAndReachesAPlayingBlock) {
    // Inputs are clamped to 1..300; the sink receives the stored value, so 0 arrives as 1 and 301
    // as 300.
    const std::pair<WORD, WORD> cases[] = {{0, 1}, {1, 1}, {300, 300}, {301, 300}, {77, 77}};
    for (auto [in, stored] : cases) {
        CSong song;
        song.InitNew();
        std::atomic<WORD> block{0};
        song.SetTempoSink(&block);
        song.SetTempo(in);
        EXPECT_EQ(song.GetTempo(), stored);
        EXPECT_EQ(block.load(), stored);
        EXPECT_TRUE(song.IsChanged());
    }
}

TEST(Song, PropertySettersMarkTheSongChanged) {
    CSong song;
    song.InitNew();
    // With FALSE the channel setter leaves the changed flag alone; with TRUE it sets it.
    song.GetTrack(3)->SetChannel(4, FALSE);
    EXPECT_FALSE(song.IsChanged());
    song.GetTrack(3)->SetChannel(4, TRUE);
    EXPECT_TRUE(song.IsChanged());
    song.SetChanged(FALSE);
    song.GetTrack(3)->SetName("Bass");
    EXPECT_TRUE(song.IsChanged());
    song.SetChanged(FALSE);
    song.GetTrack(3)->SetInstrument(34);
    EXPECT_TRUE(song.IsChanged());
    song.SetChanged(FALSE);
    song.SetTimeSignature(3, 4);
    EXPECT_TRUE(song.IsChanged());
}

TEST(Song, MeasureCountFollowsTheLastEvent) {
    // In 4/4 a measure is 960 ticks: the count is the last event's tick / 960 + 1, so an event at
    // tick 0 already makes one measure while an empty song has none.
    const std::pair<DWORD, DWORD> cases[] = {{0, 1}, {959, 1}, {960, 2}, {1919, 2}};
    for (auto [tick, measures] : cases) {
        CSong song;
        song.InitNew();
        song.GetTrack(5)->GetEventList().AddTail(CMidiEvent(tick, 0x90, 60, 1, 5));
        EXPECT_EQ(song.GetMeasureCount(), measures) << tick;
    }
}

TEST(Song, UsedTrackCountCountsToTheLastNonBlankTrack) {
    CSong song;
    song.InitNew();
    // The count is the highest track number with a name, instrument or event, not how many such
    // tracks there are.
    song.GetTrack(40)->SetName("Strings");
    EXPECT_EQ(song.GetUsedTrackCount(), 40);
    song.GetTrack(60)->SetInstrument(1);
    EXPECT_EQ(song.GetUsedTrackCount(), 60);
    song.GetTrack(99)->GetEventList().AddTail(CMidiEvent(0, 0xB0, 7, 1, 99));
    EXPECT_EQ(song.GetUsedTrackCount(), 99);
}

TEST(TrackList, MetronomeTrackCoversTwoHundredMeasuresOrTheSong) {
    CSong song;
    song.InitNew();
    CTrackList& tracks = song.GetTrackList();
    tracks.AddMetronomeTrack(3, 4);
    ASSERT_EQ(tracks.GetCount(), 100u);
    CTrack* metronome = song.GetTrack(100);
    EXPECT_EQ(metronome->GetNumber(), 100);
    // 200 measures of 3 beats give 600 events; the last sits at 199 × 720 + 2 × 240 = 143760.
    EXPECT_EQ(metronome->GetEventCount(), 600u);
    EXPECT_EQ(metronome->GetEventList().GetTail().GetTime(), 143760u);
    EXPECT_EQ(metronome->GetEventList().GetHead().GetStatus(), 0xF1);
    tracks.RemoveMetronomeTrack();
    EXPECT_EQ(tracks.GetCount(), 99u);

    // A song longer than 200 measures ticks to its end.
    song.GetTrack(2)->GetEventList().AddTail(CMidiEvent(300000, 0x80, 60, 0, 2));
    tracks.AddMetronomeTrack(4, 4);
    EXPECT_EQ(song.GetTrack(100)->GetEventList().GetTail().GetTime(), 300000u);
    tracks.RemoveMetronomeTrack();
}

} // namespace
