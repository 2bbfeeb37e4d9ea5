// The input callback on its own: thru with the channel remap, what is stored while recording,
// what is ignored, the full ring, and several devices calling at once.
#include "listener/listencb.h"
#include "platform/messages.h"
#include "platform/test/test_midi_out.h"
#include "rtshared/input_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The message kind the callback handles as incoming short data; Send uses it unless a test passes
// another kind.
constexpr UINT kData = MIM_DATA;

// Acts as the input window: it counts only WM_USER messages, the kind the callback posts to
// announce new records.
struct PostCounter final : CMessageTarget {
    int posts = 0;
    void OnMessage(UINT message, WPARAM, LPARAM) override { posts += message == WM_USER; }
};

// One device's block with its ring in ordinary memory.
struct Device {
    // Backing memory for the ring, one INPUTREC per slot; the Device owns it, so the raw pointers
    // set below are valid as long as the Device lives.
    std::vector<INPUTREC> storage = std::vector<INPUTREC>(INPUT_RING_CAPACITY);
    EVENTRING ring{};
    INPUTBLOCK block{};

    Device(DWORD number, HWND hwnd, HMIDIOUT thru) {
        // The ring is set up by hand and empty: read and write both start at the base, and lpEnd
        // is one record past the last slot.
        ring.wRecordSize = sizeof(INPUTREC);
        ring.dwCapacity = INPUT_RING_CAPACITY;
        ring.lpBase = reinterpret_cast<BYTE*>(storage.data());
        ring.lpEnd = ring.lpBase + storage.size() * sizeof(INPUTREC);
        ring.lpWrite = ring.lpRead = ring.lpBase;
        block.hwnd = hwnd;
        block.dwDevice = number;
        block.lpRing = &ring;
        // Thru goes to the test's output, which records what it is sent; dwChannel starts at
        // NO_CHANNEL, so channel messages pass unchanged until a test picks a channel.
        block.hmoThru.store(thru);
        block.dwChannel.store(NO_CHANNEL);
    }
    void Send(DWORD msg, DWORD ms, UINT mim = kData) {
        // The block's address goes in as the instance data, which is how the callback finds the
        // device's ring, window and thru output; the device handle is passed as null.
        MIDIINCALLBACK(nullptr, mim, reinterpret_cast<DWORD_PTR>(&block), msg, ms);
    }
    // Reads the ring as the input window does (clearing the posted flag first).
    std::vector<INPUTREC> Read() {
        // Without clearing fPosted first, later input would never be announced again, as
        // OnePostAnnouncesEverythingUntilTheWindowReads checks.
        block.fPosted.store(0);
        std::vector<INPUTREC> out;
        INPUTREC rec;
        // Peek copies the oldest record and Pop removes it, so the ring is empty when the loop
        // ends.
        while (InputRingPeek(&ring, &rec)) {
            out.push_back(rec);
            InputRingPop(&ring);
        }
        return out;
    }
    // Any channel outside 1 to 16 leaves thru unchanged; the first test tries 127, 0 and 17.
    static constexpr BYTE NO_CHANNEL = 127;
};

class ListenerTest : public ::testing::Test {
protected:
    // Posts are only counted when dispatched, so anything already queued is handled before the
    // test starts.
    void SetUp() override { DispatchPostedMessages(); }
    // Dispatches what the callback has posted since the last call and returns the running total of
    // WM_USER messages the window has seen.
    int Posts() {
        DispatchPostedMessages();
        return window.posts;
    }
    CTestMidiOut out;
    PostCounter window;
    // Declared after out and window because its constructor uses both, and members are built in
    // declaration order.
    Device dev{3, window.GetSafeHwnd(), &out};
};

TEST_F(ListenerTest, ThruRemapsChannelMessagesButStoresWhatArrived) {
    struct Case {
        DWORD msg;
        DWORD channel;
        DWORD thru;
    };
    // A channel message gets its status's low nibble replaced by the chosen channel minus one:
    // 0x403C90 with channel 5 becomes 0x403C94, and 0x403C9F with channel 1 becomes 0x403C90.
    const Case cases[] = {
        {0x403C90, 5, 0x403C94},   // note on, channel 1 -> 5
        {0x403C9F, 1, 0x403C90},   // channel 16 -> 1
        {0x0007B3, 16, 0x0007BF},  // controller
        {0x403C92, 127, 0x403C92}, // no channel: unchanged
        {0x403C92, 0, 0x403C92},   // out of range: unchanged
        {0x403C92, 17, 0x403C92},
        {0x0000F8, 5, 0x0000F8}, // timing clock: system messages keep their status
        {0x0040F2, 5, 0x0040F2},
    };
    dev.block.fRecording.store(1);
    DWORD ms = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msg << " ch " << std::dec << c.channel);
        out.Clear();
        dev.block.dwChannel.store(c.channel);
        // Each message gets a fresh timestamp, so the stored record can be matched to this case.
        dev.Send(c.msg, ++ms);
        EXPECT_EQ(out.Messages(), std::vector<DWORD>{c.thru});
        const auto stored = dev.Read();
        ASSERT_EQ(stored.size(), 1u);
        // The record keeps the message as it arrived, not the remapped copy sent to thru.
        EXPECT_EQ(stored[0].dwMessage, c.msg);
        EXPECT_EQ(stored[0].dwTimestamp, ms);
        EXPECT_EQ(stored[0].dwDevice, 3u);
    }
}

// A device that stamps finer than a millisecond (JACK, from the frame) puts the nanoseconds
// past the millisecond in the stamp's high half; the record keeps both.
TEST_F(ListenerTest, AFineStampKeepsItsFractionOfAMillisecond) {
    dev.block.fRecording.store(1);
    // MakeMidiInStamp packs 1234 ms with 567891 ns; the plain stamp 1235 sent next must come out
    // with a fraction of zero.
    MIDIINCALLBACK(nullptr, kData, reinterpret_cast<DWORD_PTR>(&dev.block), 0x403C90,
                   MakeMidiInStamp(1234, 567'891));
    dev.Send(0x403C80, 1235);
    const auto stored = dev.Read();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].dwTimestamp, 1234u);
    EXPECT_EQ(stored[0].dwFraction, 567'891u);
    EXPECT_EQ(stored[1].dwTimestamp, 1235u);
    EXPECT_EQ(stored[1].dwFraction, 0u);
}

TEST_F(ListenerTest, ActiveSensingIsIgnoredCompletely) {
    dev.block.fRecording.store(1);
    dev.Send(MIDI_ACTIVE_SENSING, 10);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_TRUE(dev.Read().empty());
    EXPECT_EQ(Posts(), 0);
}

TEST_F(ListenerTest, OnlyDataAndErrorMessagesAreHandled) {
    dev.block.fRecording.store(1);
    // Open, close, long data and kind 0 are all dropped before thru, storage or posting.
    for (UINT mim : {0x3C1u /*open*/, 0x3C2u /*close*/, 0x3C4u /*long data*/, 0u})
        dev.Send(0x403C90, 1, mim);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_TRUE(dev.Read().empty());
    EXPECT_EQ(Posts(), 0);

    dev.Send(0x403C90, 2, MIM_ERROR); // an invalid message is treated like data
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_EQ(dev.Read().size(), 1u);
}

TEST_F(ListenerTest, NotRecordingOnlyEchoes) {
    // fRecording keeps its zero from value-initialization, so the message is echoed to thru but
    // neither stored nor posted.
    dev.Send(0x403C90, 1);
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_TRUE(dev.Read().empty());
    EXPECT_EQ(Posts(), 0);
}

TEST_F(ListenerTest, WithoutThruOutputInputIsStillStored) {
    // With a null thru output nothing is echoed, yet the record is stored and one post is made.
    dev.block.hmoThru.store(nullptr);
    dev.block.fRecording.store(1);
    dev.Send(0x403C90, 1);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(dev.Read().size(), 1u);
    EXPECT_EQ(Posts(), 1);
}

TEST_F(ListenerTest, OnePostAnnouncesEverythingUntilTheWindowReads) {
    dev.block.fRecording.store(1);
    for (DWORD i = 0; i < 10; ++i)
        dev.Send(0x403C90, i);
    // Ten messages before the window reads cause one post: the callback sets fPosted and does not
    // post again while it stays set.
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(dev.Read().size(), 10u);
    dev.Send(0x003C80, 20);
    // Read cleared fPosted, so the next message posts again.
    EXPECT_EQ(Posts(), 2);
}

TEST_F(ListenerTest, FullRingDropsAndStillPosts) {
    dev.block.fRecording.store(1);
    for (DWORD i = 0; i < INPUT_RING_CAPACITY; ++i)
        dev.Send(0x403C90, i);
    // Filling the ring exactly does not set fFull; only a message that finds no room does.
    EXPECT_EQ(dev.ring.dwCount.load(), INPUT_RING_CAPACITY);
    EXPECT_EQ(dev.ring.fFull.load(), 0);
    EXPECT_EQ(Posts(), 1);

    dev.block.fPosted.store(0); // the window has started reading
    dev.Send(0x003C80, 5000);
    EXPECT_EQ(dev.ring.dwCount.load(), INPUT_RING_CAPACITY);
    EXPECT_EQ(dev.ring.fFull.load(), 1);
    EXPECT_EQ(Posts(), 2);
    // Thru happens before the ring is tried, so a message is echoed even when it cannot be stored.
    EXPECT_EQ(out.Count(), INPUT_RING_CAPACITY + 1); // the dropped one was still echoed

    const auto stored = dev.Read();
    ASSERT_EQ(stored.size(), INPUT_RING_CAPACITY);
    // Records stamped 0 to capacity minus 1 were kept and the one stamped 5000 was dropped.
    EXPECT_EQ(stored.back().dwTimestamp, INPUT_RING_CAPACITY - 1);
    dev.Send(0x003C80, 6000); // room again
    EXPECT_EQ(dev.Read().size(), 1u);
}

TEST_F(ListenerTest, DevicesCallingAtOnceKeepTheirOwnRecords) {
    Device other{7, window.GetSafeHwnd(), &out};
    dev.block.fRecording.store(1);
    other.block.fRecording.store(1);
    constexpr DWORD kEach = 1500;
    // Each thread sends 1500 note-ons on its own device; velocity 1 + i % 127 stays in 1 to 127
    // and ties each record to its index.
    auto play = [](Device* d, BYTE note) {
        for (DWORD i = 0; i < kEach; ++i)
            d->Send(MakeShortMsg(0x90, note, BYTE(1 + i % 127)), i);
    };
    std::thread a(play, &dev, 60), b(play, &other, 72);
    a.join();
    b.join();
    // Both devices echo into the same out, so it must have seen every message from both threads.
    EXPECT_EQ(out.Count(), 2 * kEach);
    for (auto [d, note] : {std::pair{&dev, 60}, std::pair{&other, 72}}) {
        const auto stored = d->Read();
        ASSERT_EQ(stored.size(), kEach);
        for (DWORD i = 0; i < kEach; ++i) {
            // Each device's records come out in the order its thread sent them, with nothing from
            // the other device mixed in.
            ASSERT_EQ(stored[i].dwTimestamp, i);
            ASSERT_EQ(stored[i].dwDevice, d->block.dwDevice);
            ASSERT_EQ(stored[i].dwMessage, MakeShortMsg(0x90, BYTE(note), BYTE(1 + i % 127)));
        }
    }
}

} // namespace
