/*
 * Checks event classification, the status-byte tables, program-change output, event-list ordering
 * and search, and track range edits, each against small tables of expected results. Every case is
 * built through the public API on fresh lists or tracks. ClearRange results are compared by time,
 * status and first data byte, so velocities there are only set, not checked.
 */
#include "platform/test/test_midi_out.h"
#include "song/song.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// One row: a status and velocity, and whether the event should count as note on and as note off.
struct NoteKindCase {
    BYTE status, velocity;
    bool on, off;
};

TEST(MidiEvent, NoteOnAndOffAreJudgedByStatusAndVelocityOnly) {
    // A 0x9n status with velocity 0 counts as note off, any 0x8n is off whatever its velocity, and
    // 0xB0 is neither.
    const NoteKindCase cases[] = {
        {0x90, 64, true, false}, {0x93, 0, false, true},  {0x83, 100, false, true},
        {0x80, 0, false, true},  {0xB0, 0, false, false}, {0x9F, 1, true, false},
    };
    for (const auto& c : cases) {
        CMidiEvent e(0, c.status, 60, c.velocity);
        EXPECT_EQ(bool(e.IsNoteOn()), c.on) << std::hex << int(c.status);
        EXPECT_EQ(bool(e.IsNoteOff()), c.off) << std::hex << int(c.status);
    }
}

TEST(MidiEvent, DataByteCountTable) {
    // Data bytes below 0x80 and the status 0xF0 give a count of 0; among system statuses, 0xF1 and
    // 0xF3 take one byte and 0xF2 two.
    const std::pair<BYTE, BYTE> cases[] = {{0x7F, 0}, {0x00, 0}, {0x80, 2}, {0x9A, 2}, {0xA0, 2},
                                           {0xB5, 2}, {0xC0, 1}, {0xDF, 1}, {0xE3, 2}, {0xF0, 0},
                                           {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF8, 0}, {0xFF, 0}};
    for (auto [status, count] : cases)
        EXPECT_EQ(DataByteCount(status), count) << std::hex << int(status);
    EXPECT_TRUE(IsChannelStatus(0x80));
    EXPECT_TRUE(IsChannelStatus(0xEF));
    EXPECT_FALSE(IsChannelStatus(0xF0));
    EXPECT_FALSE(IsChannelStatus(0x7F));
}

TEST(MidiEvent, EndMarkerIsKnownByItsWholeMessage) {
    // The same 0xFC status is an end marker only with data bytes 0xD1 and 0xD2.
    EXPECT_TRUE(CMidiEvent(5, 0xFC, 0xD1, 0xD2).IsEndMarker());
    EXPECT_FALSE(CMidiEvent(5, 0xFC, 0, 0).IsEndMarker()); // a recorded MIDI Stop
}

TEST(MidiEvent, SendProgramChange) {
    CTestMidiOut out;
    SendProgramChange(&out, 1, 10);
    // The message holds status in its low byte and data above it: 0xC9 carries nibble 9 from the
    // 10, and data 0 from the 1.
    ASSERT_EQ(out.Messages(), std::vector<DWORD>{0x00C9});
}

// Velocity is left out, so tables compare time, status and note only.
std::vector<std::tuple<DWORD, BYTE, BYTE>> Contents(const CEventList& list) {
    std::vector<std::tuple<DWORD, BYTE, BYTE>> out;
    for (const CMidiEvent& e : list)
        out.emplace_back(e.GetTime(), e.GetStatus(), e.GetData1());
    return out;
}

TEST(EventList, InsertSortedPutsEqualTimesFirst) {
    CEventList list;
    list.InsertSorted(CMidiEvent(10, 0x90, 1, 1));
    list.InsertSorted(CMidiEvent(5, 0x90, 2, 1));  // before the first
    list.InsertSorted(CMidiEvent(10, 0x90, 3, 1)); // before the equal one
    list.InsertSorted(CMidiEvent(20, 0x90, 4, 1)); // at the tail
    list.InsertSorted(CMidiEvent(10, 0x90, 5, 1));
    std::vector<BYTE> notes;
    for (const CMidiEvent& e : list)
        notes.push_back(e.GetData1());
    // Each insert goes before any event of equal time, so the three events at 10 end in reverse
    // order of insertion: 5, 3, 1.
    EXPECT_EQ(notes, (std::vector<BYTE>{2, 5, 3, 1, 4}));
    EXPECT_TRUE(list.IsTimeOrdered());
}

TEST(EventList, LowerBoundFindsTheFirstEventNotEarlier) {
    const std::vector<std::vector<DWORD>> lists = {
        {}, {5}, {1, 3, 3, 7}, {0, 0, 0}, {2, 4, 6, 8, 10, 12, 14}, {1, 1, 2, 9, 9, 9}};
    for (const auto& times : lists) {
        CEventList list;
        for (DWORD t : times)
            list.AddTail(CMidiEvent(t, 0xB0));
        for (DWORD t = 0; t <= 16; ++t) {
            // The expected position is found by a linear scan; t runs past every listed time, so
            // some searches must return end.
            auto expected = list.begin();
            while (expected != list.end() && expected->GetTime() < t)
                ++expected;
            EXPECT_EQ(std::distance(list.begin(), list.LowerBound(t)),
                      std::distance(list.begin(), expected))
                << times.size() << " events, t " << t;
        }
    }
}

// ClearRange over small fixtures: (events before, range, events after).
struct ClearCase {
    const char* name;
    std::vector<std::tuple<DWORD, BYTE, BYTE>> before;
    DWORD from, to;
    std::vector<std::tuple<DWORD, BYTE, BYTE>> after;
};

TEST(Track, ClearRangeTable) {
    const ClearCase cases[] = {
        {"note whose off lies after the range goes whole",
         {{100, 0x90, 60}, {500, 0x80, 60}, {600, 0x90, 61}},
         0,
         199,
         {{600, 0x90, 61}}},
        {"note begun before the range keeps its off",
         {{0, 0x90, 60}, {150, 0x80, 60}, {160, 0xB0, 7}},
         100,
         199,
         {{0, 0x90, 60}, {150, 0x80, 60}}},
        {"note on without off is removed alone",
         {{0, 0x90, 62}, {120, 0x90, 60}, {300, 0x80, 62}},
         100,
         199,
         {{0, 0x90, 62}, {300, 0x80, 62}}},
        {"adjacent note off (the remembered next) is removed safely",
         {{100, 0x90, 60},
          {
              101,
              0x90,
              60,
          },
          {102, 0x80, 60},
          {103, 0x80, 60}},
         100,
         101,
         {}},
        {"velocity-0 note on counts as note off",
         {{0, 0x90, 60}, {110, 0x90, 64}, {120, 0x90, 64}, {130, 0x90, 60}},
         100,
         125,
         {{0, 0x90, 60}, {130, 0x90, 60}}},
    };
    for (const auto& c : cases) {
        CTrack track;
        for (auto [t, s, d] : c.before) {
            // Note-on statuses get velocity 100, all others 0.
            BYTE vel = (s & 0xF0) == 0x90 ? 100 : 0;
            // the "velocity-0" fixture: second event of a pair of equal notes is the off
            track.GetEventList().AddTail(CMidiEvent(t, s, d, vel));
        }
        // GetEvent counts from 1, so events 3 and 4 are those at 120 and 130; with velocity 0 they
        // end notes 64 and 60.
        if (std::string(c.name).starts_with("velocity-0")) {
            track.GetEvent(3)->SetData2(0);
            track.GetEvent(4)->SetData2(0);
        }
        track.ClearRange(c.from, c.to);
        EXPECT_EQ(Contents(track.GetEventList()), c.after) << c.name;
    }
}

TEST(Track, EndTimeEventAccessAndShift) {
    CTrack track;
    // The end time is the last event's time plus one, so a single event at 0 gives 1.
    EXPECT_EQ(track.GetEndTime(), 0u);
    EXPECT_EQ(track.GetEvent(1), nullptr);
    track.GetEventList().AddTail(CMidiEvent(0, 0xB0, 7, 100));
    EXPECT_EQ(track.GetEndTime(), 1u);
    track.GetEventList().AddTail(CMidiEvent(50, 0x90, 60, 100));
    EXPECT_EQ(track.GetEvent(0), nullptr);
    EXPECT_EQ(track.GetEvent(2)->GetTime(), 50u);
    EXPECT_EQ(track.GetEvent(3), nullptr);
    // Only the high nibble is compared: kind 0x93 matches the event with status 0x90.
    EXPECT_EQ(track.FindFirstOfKind(0x93)->GetTime(), 50u);
    EXPECT_EQ(track.FindFirstOfKind(0xC0), nullptr);
    EXPECT_TRUE(track.HasEventAfter(49));
    EXPECT_FALSE(track.HasEventAfter(50));
    // DWORD(-20) wraps, so adding it moves the event at 50 back to 30.
    track.ShiftFrom(50, DWORD(-20));
    EXPECT_EQ(track.GetEvent(2)->GetTime(), 30u);
}

} // namespace
