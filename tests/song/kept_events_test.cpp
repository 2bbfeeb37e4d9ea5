// Meta and system-exclusive events kept from files: their bytes travel with every copy of the
// event, region edits move them with their track, and the song's
// tempo and meter settings keep them in step.
#include "song/adjust_region.h"
#include "song/measure_clip.h"
#include "song/song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Of(const CMidiEvent& e) {
    return Bytes(e.GetBytes().begin(), e.GetBytes().end());
}

TEST(KeptBytes, TravelWithEveryCopy) {
    // Empty, inside the event, at the edge, and shared between copies.
    for (std::size_t size : {0, 1, 8, 9, 300}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = BYTE(i * 7);
        const CMidiEvent meta = CMidiEvent::MakeMeta(480, 0x06, bytes, 3);
        EXPECT_TRUE(meta.HasBytes() && meta.IsMeta() && meta.IsMeta(0x06)) << size;
        EXPECT_FALSE(meta.IsSysEx()) << size;
        EXPECT_EQ(meta.GetStatus(), 0xFF);
        EXPECT_EQ(meta.GetMetaType(), 0x06);
        EXPECT_EQ(Of(meta), bytes) << size;

        CMidiEvent copy = meta;
        CMidiEvent assigned(0, 0x90, 60, 100);
        assigned = copy;
        CMidiEvent moved = std::move(copy);
        EXPECT_EQ(moved, meta) << size;
        EXPECT_EQ(assigned, meta) << size;
        EXPECT_FALSE(copy.HasBytes()) << size; // a moved-from event is a plain message

        // New bytes for one copy leave the others alone, also when they come from the event.
        assigned.SetBytes(Text("changed"));
        EXPECT_EQ(Of(assigned), Text("changed"));
        EXPECT_EQ(Of(moved), bytes) << size;
        moved.SetBytes(moved.GetBytes().subspan(size / 2));
        EXPECT_EQ(Of(moved), Bytes(bytes.begin() + std::ptrdiff_t(size / 2), bytes.end()));
        const CMidiEvent& alias = assigned;
        assigned = alias; // assigning an event to itself keeps its bytes
        EXPECT_EQ(Of(assigned), Text("changed"));
    }
}

TEST(KeptBytes, EqualityAndKinds) {
    const CMidiEvent sysex = CMidiEvent::MakeSysEx(0, 0xF0, Bytes{0x7E, 0x7F, 0xF7});
    const CMidiEvent escape = CMidiEvent::MakeSysEx(0, 0xF7, Bytes{0x7E, 0x7F, 0xF7});
    EXPECT_TRUE(sysex.IsSysEx());
    EXPECT_FALSE(sysex.IsMeta());
    EXPECT_FALSE(sysex == escape);
    EXPECT_FALSE(sysex == CMidiEvent::MakeSysEx(0, 0xF0, Bytes{0x7E, 0x7E, 0xF7}));
    // A kept event of no bytes is not the plain message of the same status (a recorded reset).
    EXPECT_FALSE(CMidiEvent::MakeMeta(0, 0x00, {}) == CMidiEvent(0, 0xFF));
    // Kept events are no notes, and a kept 0xFC meta is no end-of-song marker.
    const CMidiEvent fc = CMidiEvent::MakeMeta(0, 0xD1, Bytes{0xD2});
    EXPECT_FALSE(fc.IsNoteOn() || fc.IsNoteOff());
    EXPECT_FALSE(CMidiEvent::MakeSysEx(0, 0xFC, {}).IsEndMarker());
}

// Track 1 in 4/4: a note with a marker and a SysEx message in measure 2, a lyric in measure 3.
class KeptRegion : public ::testing::Test {
protected:
    void SetUp() override {
        song.InitNew();
        CEventList& l = song.GetTrack(1)->GetEventList();
        l.AddTail(CMidiEvent(0, 0x90, 60, 100, 1));
        l.AddTail(CMidiEvent(100, 0x80, 60, 0, 1));
        l.AddTail(CMidiEvent::MakeMeta(960, 0x06, Text("Verse"), 1));
        l.AddTail(CMidiEvent(960, 0x90, 62, 100, 1));
        l.AddTail(CMidiEvent::MakeSysEx(1000, 0xF0, Bytes(20, 0x11), 1));
        l.AddTail(CMidiEvent(1100, 0x80, 62, 0, 1));
        l.AddTail(CMidiEvent::MakeMeta(1920, 0x05, Text("la"), 1));
    }
    // Times and kinds of the kept events of a list, as "time:status/type".
    static std::vector<std::string> Kept(const CEventList& l) {
        std::vector<std::string> out;
        for (const CMidiEvent& e : l) {
            if (e.HasBytes())
                out.push_back(
                    std::to_string(e.GetTime()) + ":" +
                    (e.IsMeta() ? "meta" + std::to_string(e.GetMetaType()) : std::string("sysex")) +
                    "/" + std::to_string(e.GetBytes().size()) + "/t" +
                    std::to_string(e.GetTrack()));
        }
        return out;
    }
    CEventList& Track(WORD n) { return song.GetTrack(n)->GetEventList(); }

    CSong song;
    CMeasureClip clip;
};

TEST_F(KeptRegion, CopyAndPasteCarryThem) {
    clip.CopyRegion(song, 1, 1, 2, 2);
    EXPECT_EQ(Kept(clip.GetList(0)), (std::vector<std::string>{"0:meta6/5/t1", "40:sysex/20/t1"}));
    ASSERT_TRUE(clip.Paste(song, 2, 5));
    EXPECT_EQ(Kept(Track(2)), (std::vector<std::string>{"3840:meta6/5/t2", "3880:sysex/20/t2"}));
    for (const CMidiEvent& e : Track(2)) {
        if (e.IsSysEx()) {
            EXPECT_EQ(Of(e), Bytes(20, 0x11));
        }
    }
    ASSERT_TRUE(clip.PasteRepeatedly(song, 3, 1, 2));
    EXPECT_EQ(Kept(Track(3)), (std::vector<std::string>{"0:meta6/5/t3", "40:sysex/20/t3",
                                                        "960:meta6/5/t3", "1000:sysex/20/t3"}));
    // Pasting over a span clears the kept events that were there.
    ASSERT_TRUE(clip.Paste(song, 1, 3));
    EXPECT_EQ(Kept(Track(1)), (std::vector<std::string>{"960:meta6/5/t1", "1000:sysex/20/t1",
                                                        "1920:meta6/5/t1", "1960:sysex/20/t1"}));
    EXPECT_TRUE(Track(1).IsTimeOrdered());
}

TEST_F(KeptRegion, CutsTakeThemAlong) {
    clip.CutLeaveHole(song, 1, 1, 2, 2);
    EXPECT_EQ(Kept(clip.GetList(0)).size(), 2u);
    EXPECT_EQ(Kept(Track(1)), (std::vector<std::string>{"1920:meta5/2/t1"}));

    song.InitNew();
    SetUp();
    clip.CutDeleteHole(song, 1, 1, 2, 2);
    EXPECT_EQ(Kept(Track(1)), (std::vector<std::string>{"960:meta5/2/t1"}));
    EXPECT_TRUE(Track(1).IsTimeOrdered());
}

TEST_F(KeptRegion, VolumeAndPitchLeaveThemAlone) {
    const CEventList before = Track(1);
    AdjustRegion(song, 1, 1, 1, 3, ADJUST_VOLUME, AdjustAmounts{20, 0});
    AdjustRegion(song, 1, 1, 1, 3, ADJUST_PITCH, AdjustAmounts{0, 5});
    auto a = before.begin();
    for (const CMidiEvent& e : Track(1)) {
        if (e.HasBytes()) {
            EXPECT_EQ(e, *a);
        } else {
            EXPECT_NE(e, *a);
        }
        ++a;
    }
}

CMidiEvent Tempo(DWORD time, DWORD us, BYTE track = 0) {
    return CMidiEvent::MakeMeta(time, META_TEMPO, Bytes{BYTE(us >> 16), BYTE(us >> 8), BYTE(us)},
                                track);
}

DWORD Us(const CMidiEvent& e) {
    return TempoEventMicroseconds(e);
}

TEST(KeptTempo, TheArrowsMoveTheWholeMapKeepingItsRatios) {
    CSong song;
    song.InitNew();
    // 120, a ritardando to 60 in the conductor, and 80 in a track; a fourth byte stays.
    song.GetConductor().AddTail(Tempo(0, 500000));
    song.GetConductor().AddTail(Tempo(1920, 1000000));
    song.GetTrack(2)->GetEventList().AddTail(Tempo(960, 750000, 2));
    song.GetTrack(2)->GetEventList().AddTail(
        CMidiEvent::MakeMeta(1000, META_TEMPO, Bytes{0x07, 0xA1, 0x20, 0x99}, 2));
    song.SetFileTempo(500000);
    EXPECT_EQ(song.GetTempo(), 120);

    song.SetTempo(120); // no change: the file's bytes stay
    EXPECT_EQ(Us(song.GetConductor().GetHead()), 500000u);

    song.SetTempo(150);
    EXPECT_TRUE(song.IsChanged());
    EXPECT_EQ(Us(song.GetConductor().GetHead()), 400000u);
    EXPECT_EQ(Us(song.GetConductor().GetTail()), 800000u);
    EXPECT_EQ(Us(song.GetTrack(2)->GetEventList().GetHead()), 600000u);
    EXPECT_EQ(Of(song.GetTrack(2)->GetEventList().GetTail()), (Bytes{0x06, 0x1A, 0x80, 0x99}));
    const CTempoMap map = song.GetTempoMap();
    EXPECT_EQ(map.GetTempoAt(0), 150);
    EXPECT_EQ(map.GetTempoAt(960), 100);
    EXPECT_EQ(map.GetTempoAt(5000), 75);
}

TEST(KeptTempo, TheSongsTempoCountsTheMetersBeats) {
    // 500000 us a quarter is 120 quarters, 240 eighths or 60 halves a minute.
    const std::pair<WORD, WORD> cases[] = {{4, 120}, {8, 240}, {2, 60}, {1, 30}, {16, 300}};
    for (auto [denominator, bpm] : cases) {
        CSong song;
        song.InitNew();
        song.SetFileTimeSignature(3, denominator);
        song.GetConductor().AddTail(Tempo(0, 500000));
        song.SetFileTempo(500000);
        EXPECT_EQ(song.GetTempo(), bpm) << denominator;
        EXPECT_EQ(BeatsPerMinuteToMicroseconds(bpm, denominator),
                  denominator == 16 ? 800000u : 500000u) // 480 sixteenths are out of range
            << denominator;
    }
}

TEST(KeptTempo, ANewMeterReplacesTheFilesChangesAndKeepsTheSpeedInStep) {
    CSong song;
    song.InitNew();
    const Bytes threeFour = {3, 2, 24, 8};
    song.GetConductor().AddTail(CMidiEvent::MakeMeta(0, META_TIME_SIGNATURE, threeFour));
    song.GetConductor().AddTail(Tempo(0, 500000));
    song.GetTrack(4)->GetEventList().AddTail(
        CMidiEvent::MakeMeta(960, META_TIME_SIGNATURE, threeFour, 4));
    song.SetFileTimeSignature(3, 4);
    song.SetFileTempo(500000);
    EXPECT_TRUE(song.HasTimeSignatureChanges());
    EXPECT_FALSE(song.IsChanged());

    // Same denominator: only the meter changes go.
    song.SetTimeSignature(5, 4);
    EXPECT_FALSE(song.HasTimeSignatureChanges());
    EXPECT_TRUE(song.GetTrack(4)->GetEventList().IsEmpty());
    ASSERT_EQ(song.GetConductor().GetCount(), 1u);
    EXPECT_EQ(Us(song.GetConductor().GetHead()), 500000u);
    // In eighths the tempo of 120 plays 120 eighths a minute: the tempo event follows.
    song.SetTimeSignature(6, 8);
    EXPECT_EQ(song.GetTempo(), 120);
    EXPECT_EQ(Us(song.GetConductor().GetHead()), 1000000u);
}

} // namespace
