// Undo and redo: every kind of change comes back exactly, the changed flag follows the saved
// state, and the history stays within its bounds.
#include "region_test_util.h"
#include "song/song_history.h"
#include "song/track.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Everything the history claims to restore, as text.
std::string Dump(const CSong& song) {
    // Each track line holds its record and play flags, channel, instrument, quoted name and events
    // in list order, so two equal dumps mean every one of these came back.
    std::ostringstream os;
    os << "tempo " << song.GetTempo() << " sig " << song.GetTimeSignature().numerator << "/"
       << song.GetTimeSignature().denominator << "\n";
    // Every number from 1 to MAX_TRACKS is dereferenced without a null check, so the song must
    // hold that many tracks.
    for (WORD n = 1; n <= MAX_TRACKS; ++n) {
        const CTrack* t = song.GetTrack(n);
        os << n << " r" << t->GetRecord() << " p" << t->GetPlay() << " c" << int(t->GetChannel())
           << " i" << t->GetInstrument() << " '" << t->GetName() << "'";
        for (const Ev& e : Contents(t->GetEventList()))
            os << " " << e;
        os << "\n";
    }
    return os.str();
}

// Builds the loaded state: events on tracks 1 and 2, channels set with FALSE, track 1 recording,
// then the changed flag cleared and only after that Reset, so the history starts from an unchanged
// song.
struct SongHistoryTest : ::testing::Test {
    void SetUp() override {
        song.InitNew();
        Fill(*song.GetTrack(1), {On(0, 60), Off(120, 60), On(960, 62), Off(1080, 62)});
        Fill(*song.GetTrack(2), {Cc(0, 90), On(480, 40), Off(600, 40)});
        song.GetTrack(1)->SetChannel(1, FALSE);
        song.GetTrack(2)->SetChannel(2, FALSE);
        song.GetTrack(1)->SetRecord();
        song.SetChanged(FALSE);
        history.Reset(song);
    }
    CSong song;
    CSongHistory history;
};

// One table row: a description for SCOPED_TRACE, the edit to make, and the label the step must
// carry for both undo and redo.
struct Change {
    const char* what;
    std::function<void(CSong&)> apply;
    const char* label; // the name the history gives it
};

const Change kChanges[] = {
    {"events of two tracks",
     [](CSong& s) {
         s.GetTrack(1)->ClearRange(0, 960);
         Fill(*s.GetTrack(3), {On(0, 70), Off(10, 70)});
     },
     "Edit"},
    {"one track's events", [](CSong& s) { s.GetTrack(2)->ClearRange(0, 960); }, "Edit"},
    {"name", [](CSong& s) { s.GetTrack(2)->SetName("Bass"); }, "Track Name"},
    {"instrument", [](CSong& s) { s.GetTrack(2)->SetInstrument(33); }, "Instrument"},
    {"channel", [](CSong& s) { s.GetTrack(2)->SetChannel(10, TRUE); }, "Channel"},
    {"play flag", [](CSong& s) { s.GetTrack(2)->SetPlay(); }, "Play"},
    {"record track",
     [](CSong& s) {
         // Moving the record flag takes two calls; committed together they make one Record Track
         // step.
         s.GetTrack(1)->ClearRecord();
         s.GetTrack(2)->SetRecord();
     },
     "Record Track"},
    {"tempo", [](CSong& s) { s.SetTempo(96); }, "Tempo"},
    {"time signature", [](CSong& s) { s.SetTimeSignature(3, 4); }, "Time Signature"},
};

TEST_F(SongHistoryTest, EachKindOfChangeUndoesAndRedoesExactly) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        // SetUp runs again for each row so edits don't stack: InitNew restores the song and Reset
        // empties the history.
        SetUp();
        const std::string before = Dump(song);
        c.apply(song);
        const std::string after = Dump(song);
        // Commit reports whether it recorded a step; right after one, with nothing changed, it
        // records none.
        ASSERT_TRUE(history.Commit(song));
        EXPECT_EQ(history.UndoLabel(), c.label);
        EXPECT_FALSE(history.Commit(song)) << "nothing changed since the last step";

        ASSERT_TRUE(history.Undo(song));
        EXPECT_EQ(Dump(song), before);
        EXPECT_FALSE(song.IsChanged()) << "back at the state that was loaded";
        EXPECT_EQ(history.RedoLabel(), c.label);

        ASSERT_TRUE(history.Redo(song));
        EXPECT_EQ(Dump(song), after);
        EXPECT_TRUE(song.IsChanged());
        EXPECT_FALSE(history.CanRedo());
    }
}

TEST_F(SongHistoryTest, StepsComeBackInOrderAndANewChangeDropsRedo) {
    std::vector<std::string> states{Dump(song)};
    song.GetTrack(1)->SetName("Lead");
    // A label passed to Commit is what UndoLabel and RedoLabel report for that step.
    history.Commit(song, "Name it");
    states.push_back(Dump(song));
    song.GetTrack(1)->ClearRange(0, 2000);
    history.Commit(song, "Cut");
    states.push_back(Dump(song));
    song.SetTimeSignature(6, 8);
    history.Commit(song);
    states.push_back(Dump(song));

    // Undoing from the newest step walks back: the first undo yields states[2], the last
    // states[0], after which Undo returns false.
    for (int i = 2; i >= 0; --i) {
        ASSERT_TRUE(history.Undo(song));
        EXPECT_EQ(Dump(song), states[i]) << "after undo to state " << i;
    }
    EXPECT_FALSE(history.Undo(song));
    // One redo returns to states[1], between the named step and the cut.
    history.Redo(song);
    EXPECT_EQ(history.UndoLabel(), "Name it");
    EXPECT_EQ(history.RedoLabel(), "Cut");

    // Committing here discards the cut and time signature steps; the new step sits on states[1],
    // which one undo brings back.
    song.GetTrack(5)->SetName("Other");
    ASSERT_TRUE(history.Commit(song));
    EXPECT_FALSE(history.CanRedo());
    history.Undo(song);
    EXPECT_EQ(Dump(song), states[1]);
}

TEST_F(SongHistoryTest, ChangedFlagFollowsTheSavedState) {
    song.SetTempo(100);
    history.Commit(song);
    song.GetTrack(1)->SetName("A");
    history.Commit(song);
    // MarkSaved marks the newest step, the name change; SetChanged(FALSE) clears the song's own
    // flag to match.
    history.MarkSaved();
    song.SetChanged(FALSE);

    history.Undo(song);
    EXPECT_TRUE(song.IsChanged());
    history.Redo(song);
    EXPECT_FALSE(song.IsChanged());

    // Once a change replaces the steps after an undo, the saved state cannot come back.
    history.Undo(song);
    // After the undo this commit replaces the saved name step, so no reachable state is the saved
    // one and undo leaves the flag set.
    song.GetTrack(9)->SetInstrument(5);
    history.Commit(song);
    history.Undo(song);
    EXPECT_TRUE(song.IsChanged());
}

TEST_F(SongHistoryTest, TempoClicksInARowAreOneStep) {
    // Ten commits of tempos 121 to 130 merge into one step; undoing it returns to 120, the tempo
    // InitNew sets.
    for (WORD t = 121; t <= 130; ++t) {
        song.SetTempo(t);
        history.Commit(song);
    }
    EXPECT_EQ(history.GetStepCount(), 1u);
    history.Undo(song);
    EXPECT_EQ(song.GetTempo(), 120);
    EXPECT_FALSE(history.CanUndo());
}

// Kept meta events and the conductor: their bytes count as content; undoing an edit elsewhere
// leaves them alone; a tempo change moves the tempo events and comes back exactly.
TEST_F(SongHistoryTest, KeptEventsAndTheConductorComeBack) {
    // Adds every event list, with each event's kept bytes, after the plain dump; the bar between
    // lists makes an event that moved to another list show up.
    auto dumpAll = [&] {
        std::ostringstream os;
        os << Dump(song);
        song.ForEachEventList([&](const CEventList& list) {
            for (const CMidiEvent& e : list) {
                os << e.GetTime() << ":" << int(e.GetStatus()) << ":" << int(e.GetData1());
                for (BYTE b : e.GetBytes())
                    os << "." << int(b);
                os << " ";
            }
            os << "|";
        });
        return os.str();
    };
    const BYTE tempo[] = {0x07, 0xA1, 0x20};  // 500,000 us: 120 quarters a minute
    const BYTE slower[] = {0x09, 0x27, 0xC0}; // 600,000 us
    const BYTE meter[] = {3, 2, 24, 8};
    const BYTE marker[] = {'A'};
    song.GetConductor().AddTail(CMidiEvent::MakeMeta(0, META_TEMPO, tempo, 0));
    song.GetConductor().AddTail(CMidiEvent::MakeMeta(1920, META_TEMPO, slower, 0));
    song.GetTrack(5)->GetEventList().AddTail(
        CMidiEvent::MakeMeta(0, META_TIME_SIGNATURE, meter, 5));
    song.GetTrack(6)->GetEventList().AddTail(CMidiEvent::MakeMeta(0, 0x06, marker, 6));
    // Reset after adding them makes the meta events and the conductor part of the loaded state.
    history.Reset(song);
    const std::string loaded = dumpAll();

    // Only a kept event's bytes change.
    const BYTE renamed[] = {'B'};
    // SetBytes alters nothing the plain dump shows, so Commit has to record a step from the bytes
    // alone.
    song.GetTrack(6)->GetEventList().GetHead().SetBytes(renamed);
    ASSERT_TRUE(history.Commit(song));
    // An edit elsewhere.
    song.GetTrack(1)->ClearRange(0, 960);
    ASSERT_TRUE(history.Commit(song));
    // The tempo, twice: one step, with the conductor's tempo events.
    song.SetTempo(130);
    history.Commit(song);
    song.SetTempo(140);
    history.Commit(song);
    EXPECT_EQ(history.UndoLabel(), "Tempo");
    EXPECT_EQ(history.GetStepCount(), 3u);
    const std::string edited = dumpAll();

    while (history.Undo(song)) {
    }
    EXPECT_EQ(dumpAll(), loaded);
    while (history.Redo(song)) {
    }
    EXPECT_EQ(dumpAll(), edited);
}

TEST(SongHistoryBounds, OldestStepsGoFirst) {
    CSong song;
    song.InitNew();
    // A thousand note-ons at tick 0 on track 1 make the song large enough for the event bound
    // below to matter.
    Fill(*song.GetTrack(1), Events(1000, On(0, 60)));
    {
        SCOPED_TRACE("by steps");
        // At most three steps are kept: five commits set instruments 1 to 5, the oldest two steps
        // are dropped, so the earliest reachable state has instrument 2, not the loaded one.
        CSongHistory history(3);
        history.Reset(song);
        for (WORD i = 0; i < 5; ++i) {
            song.GetTrack(2)->SetInstrument(WORD(i + 1));
            history.Commit(song);
        }
        EXPECT_EQ(history.GetStepCount(), 3u);
        while (history.Undo(song)) {
        }
        EXPECT_EQ(song.GetTrack(2)->GetInstrument(), 2) << "the two oldest steps are gone";
        EXPECT_TRUE(song.IsChanged()) << "the loaded state went with them";
    }
    {
        SCOPED_TRACE("by events");
        // Stored events are bounded at 2500; each commit touches track 1's thousand-odd events,
        // so, checked after every commit, only one step fits.
        CSongHistory history(100, 2500);
        history.Reset(song);
        for (int i = 0; i < 4; ++i) {
            song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(DWORD(i + 1), 0x80, 60, 0, 1));
            history.Commit(song);
            EXPECT_LE(history.GetStoredEventCount(), 2500u);
        }
        EXPECT_EQ(history.GetStepCount(), 1u) << "each step holds about 2000 events";

        // The newest step is kept even when it alone is over the bound.
        CSongHistory tiny(100, 10);
        tiny.Reset(song);
        // Changing the large track yields a step over the 10-event bound; Commit still succeeds
        // and keeps it.
        song.GetTrack(1)->ClearRange(0, 1);
        EXPECT_TRUE(tiny.Commit(song));
        EXPECT_EQ(tiny.GetStepCount(), 1u);
    }
}

} // namespace
