// The keys' state: several holders of one note, latches, releasing what is held when the
// focus goes, and notes shown from MIDI input, which never send anything.
#include "keyboard/key_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Log final : IKeyListener {
    std::vector<DWORD> sent; // note-ons and note-offs in order
    std::vector<int> changed;
    void NoteOn(DWORD m) override { sent.push_back(m); }
    void NoteOff(DWORD m) override { sent.push_back(m); }
    void KeyChanged(int note) override { changed.push_back(note); }
};

class KeyStateTest : public ::testing::Test {
protected:
    Log log;
    CKeyState keys{&log};
};

TEST_F(KeyStateTest, MessagesCarryChannelNoteAndVelocity) {
    EXPECT_EQ(keys.NoteOnMessage(60), 0x00403C90u);
    EXPECT_EQ(keys.NoteOffMessage(60), 0x00003C80u);
    keys.SetChannel(9);
    keys.SetVelocity(100);
    EXPECT_EQ(keys.NoteOnMessage(60), 0x00643C99u);
    // A channel outside 0-15 (a record track without one) leaves the channel alone.
    keys.SetChannel(126);
    EXPECT_EQ(keys.GetChannel(), 9);
}

TEST_F(KeyStateTest, MouseReleasesItsKeyWherever) {
    keys.MouseDown(60);
    keys.MouseSlide(NO_KEY); // over no key: the note stays
    EXPECT_TRUE(keys.IsSounding(60));
    keys.MouseUp(); // released outside the keys
    EXPECT_EQ(log.sent, (std::vector<DWORD>{0x403C90, 0x3C80}));
    EXPECT_FALSE(keys.IsPressed(60));
}

TEST_F(KeyStateTest, TwoHoldersOfOneNoteSoundItOnce) {
    keys.KeyDown(60);
    keys.MouseDown(60);
    keys.MouseUp(); // the computer key still holds it
    EXPECT_TRUE(keys.IsSounding(60));
    keys.KeyDown(60); // a second computer key on the same note (after an octave shift)
    keys.KeyUp(60);
    EXPECT_TRUE(keys.IsSounding(60));
    keys.KeyUp(60);
    keys.KeyUp(60); // an extra release changes nothing
    EXPECT_EQ(log.sent, (std::vector<DWORD>{0x403C90, 0x3C80}));
}

TEST_F(KeyStateTest, LatchHoldsUntilClickedAgain) {
    keys.ToggleLatch(62);
    EXPECT_TRUE(keys.IsLatched(62));
    keys.KeyDown(62);
    keys.ToggleLatch(62); // a right click silences the note whoever holds it
    keys.KeyUp(62);
    EXPECT_EQ(log.sent, (std::vector<DWORD>{0x403E90, 0x3E80}));
    // A left click on a latched key releases it when the button goes up.
    keys.ToggleLatch(64);
    keys.MouseDown(64);
    keys.MouseUp();
    EXPECT_FALSE(keys.IsSounding(64));
    EXPECT_EQ(log.sent.size(), 4u);
}

TEST_F(KeyStateTest, FocusLossReleasesPointerAndKeysButNotLatches) {
    keys.MouseDown(60);
    keys.KeyDown(64);
    keys.KeyDown(64);
    keys.ToggleLatch(67);
    log.sent.clear();
    keys.ReleaseHeld();
    EXPECT_EQ(log.sent, (std::vector<DWORD>{0x3C80, 0x4080}));
    EXPECT_TRUE(keys.IsSounding(67));
    keys.MouseUp(); // the button's later release finds nothing held
    keys.KeyUp(64);
    EXPECT_EQ(log.sent.size(), 2u);
}

TEST_F(KeyStateTest, InputNotesLightKeysWithoutSending) {
    keys.ShowMessage(0x7F3C91); // note-on, any channel
    EXPECT_TRUE(keys.IsPressed(60));
    EXPECT_FALSE(keys.IsSounding(60));
    keys.ShowMessage(0x003C91); // note-on with velocity 0 is a note-off
    EXPECT_FALSE(keys.IsPressed(60));
    keys.ShowMessage(0x403E90);
    keys.ShowMessage(0x403EB0); // a controller: nothing
    EXPECT_TRUE(keys.IsLit(62));
    keys.ShowMessage(0x003E80);
    EXPECT_FALSE(keys.IsLit(62));
    EXPECT_TRUE(log.sent.empty());
    EXPECT_EQ(log.changed, (std::vector<int>{60, 60, 62, 62}));
}

// A key the user holds keeps its note-off when input about the same note comes and goes.
TEST_F(KeyStateTest, InputDoesNotTakeTheUsersKey) {
    keys.MouseDown(60);
    keys.ShowMessage(0x403C90);
    keys.ShowMessage(0x003C80);
    EXPECT_TRUE(keys.IsSounding(60));
    keys.MouseUp();
    EXPECT_EQ(log.sent, (std::vector<DWORD>{0x403C90, 0x3C80}));
    // And a lit key still plays when clicked.
    keys.ShowMessage(0x403E90);
    keys.MouseDown(62);
    EXPECT_EQ(log.sent.back(), 0x403E90u);
}

TEST_F(KeyStateTest, ReleaseAllClearsEverythingSilently) {
    keys.MouseDown(60);
    keys.ToggleLatch(62);
    keys.ShowMessage(0x404090);
    log.sent.clear();
    keys.ReleaseAll();
    for (int n : {60, 62, 64})
        EXPECT_FALSE(keys.IsPressed(n));
    keys.MouseUp();
    EXPECT_TRUE(log.sent.empty());
}

} // namespace
