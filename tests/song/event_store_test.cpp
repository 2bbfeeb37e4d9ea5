// The event lists' node store: indices into a list's own blocks, reused nodes, positions that
// outlive growth and moves, and kept bytes that stay with their event through edits.
#include "song/event_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes Of(const CMidiEvent& e) {
    return Bytes(e.GetBytes().begin(), e.GetBytes().end());
}

Bytes Pattern(std::size_t size, BYTE seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = BYTE(seed + i * 3);
    return b;
}

std::vector<DWORD> Times(const CEventList& list) {
    std::vector<DWORD> out;
    for (const CMidiEvent& e : list)
        out.push_back(e.GetTime());
    return out;
}

TEST(NodeBlocks, EveryIndexHasItsOwnSlotUpToTheLimit) {
    // Consecutive indices fill a block and go on at the start of the next, across the growing
    // blocks, the first fixed-size ones and the highest indices the pool hands out.
    const std::vector<std::pair<NodeIndex, NodeIndex>> ranges = {
        {0, 70000},
        {(1u << 20) - 100, (1u << 20) + 100},
        {CNodeBlocks::kIndexLimit - 40000, CNodeBlocks::kIndexLimit}};
    for (const auto& [from, to] : ranges) {
        NodeSlot last = CNodeBlocks::SlotOf(from);
        ASSERT_LT(last.offset, CNodeBlocks::BlockSize(last.block)) << from;
        for (NodeIndex i = from + 1; i < to; ++i) {
            const NodeSlot s = CNodeBlocks::SlotOf(i);
            ASSERT_LT(s.offset, CNodeBlocks::BlockSize(s.block)) << i;
            if (s.block == last.block) {
                ASSERT_EQ(s.offset, last.offset + 1) << i;
            } else {
                ASSERT_EQ(s.block, last.block + 1) << i;
                ASSERT_EQ(last.offset + 1, CNodeBlocks::BlockSize(last.block)) << i;
                ASSERT_EQ(s.offset, 0u) << i;
            }
            last = s;
        }
    }
    EXPECT_EQ(CNodeBlocks::SlotOf(0).block, 0u);
    EXPECT_EQ(CNodeBlocks::BlockSize(0), 32u);
    // The last block ends where the indices end, clear of "no node".
    EXPECT_EQ(CNodeBlocks::SlotOf(CNodeBlocks::kIndexLimit).offset, 0u);
    EXPECT_LT(CNodeBlocks::kIndexLimit, NO_NODE - 1);
}

TEST(EventStore, GrowsPastSixtyFiveThousandNodesAndReusesFreedOnes) {
    constexpr DWORD kCount = 200000;
    CEventList list;
    std::vector<CEventList::POSITION> at;
    for (DWORD i = 0; i < kCount; ++i)
        at.push_back(list.AddTail(CMidiEvent(i * 2, 0x90, BYTE(i & 0x7F), 100)));
    ASSERT_EQ(list.GetCount(), kCount);
    // Positions taken while the store grew still reach their events.
    for (DWORD i = 0; i < kCount; i += 997)
        ASSERT_EQ(at[i]->GetTime(), i * 2);
    EXPECT_EQ(list.GetTail().GetTime(), (kCount - 1) * 2);

    // Every third event goes; new events fill their nodes and land where they are put.
    for (DWORD i = 0; i < kCount; i += 3)
        list.RemoveEvent(at[i]);
    const std::size_t left = list.GetCount();
    for (DWORD i = 0; i < kCount; i += 3)
        list.InsertBefore(at[i + 1], CMidiEvent(i * 2 + 1, 0x80, 1, 0));
    EXPECT_EQ(list.GetCount(), kCount);
    EXPECT_TRUE(list.IsTimeOrdered());
    EXPECT_EQ(list.CountIf([](const CMidiEvent& e) { return e.GetStatus() == 0x80; }),
              kCount - left);
    EXPECT_EQ(std::distance(list.begin(), list.end()), std::ptrdiff_t(kCount));
    // Backwards from the end meets every event too.
    std::size_t back = 0;
    for (auto it = list.end(); it != list.begin(); --it)
        ++back;
    EXPECT_EQ(back, std::size_t(kCount));

    // Emptied, the list starts afresh; so does it after RemoveAll.
    for (auto it = list.begin(); it != list.end();)
        it = list.RemoveEvent(it);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.begin(), list.end());
    list.AddTail(CMidiEvent(5, 0xB0, 7, 100));
    list.AddHead(CMidiEvent(1, 0xB0, 7, 90));
    EXPECT_EQ(Times(list), (std::vector<DWORD>{1, 5}));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(CMidiEvent(9, 0xB0, 7, 100));
    EXPECT_EQ(Times(list), (std::vector<DWORD>{9}));
}

TEST(EventStore, PositionsFollowTheirEventsIntoAMovedList) {
    CEventList a;
    const auto first = a.AddTail(CMidiEvent(10, 0x90, 60, 100));
    a.AddTail(CMidiEvent(20, 0x80, 60, 0));
    CEventList b(std::move(a));
    EXPECT_EQ(first->GetTime(), 10u);
    EXPECT_EQ(std::next(first)->GetTime(), 20u);
    EXPECT_EQ(std::next(first, 2), b.end());
    b.InsertAfter(first, CMidiEvent(15, 0xB0, 1, 2));
    EXPECT_EQ(Times(b), (std::vector<DWORD>{10, 15, 20}));
    // The moved-from list is empty and takes events again.
    EXPECT_TRUE(a.IsEmpty()); // NOLINT: a moved-from list is valid and empty
    EXPECT_EQ(a.begin(), a.end());
    a.AddTail(CMidiEvent(1, 0x90, 1, 1));
    EXPECT_EQ(Times(a), (std::vector<DWORD>{1}));

    CEventList c;
    c.AddTail(CMidiEvent(99, 0x90, 1, 1));
    c = std::move(b);
    EXPECT_EQ(Times(c), (std::vector<DWORD>{10, 15, 20}));
    EXPECT_EQ(&*first, &c.GetHead());
}

TEST(EventStore, KeptBytesStayWithTheirEventThroughEdits) {
    // Inside the event up to 6 bytes, shared beyond.
    const std::vector<std::size_t> sizes = {0, 1, 5, 6, 7, 14, 15, 300};
    CEventList list;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        list.AddTail(CMidiEvent(DWORD(i * 10), 0x90, 60, 100));
        list.AddTail(CMidiEvent::MakeMeta(DWORD(i * 10 + 1), 0x06, Pattern(sizes[i], BYTE(i))));
        list.AddTail(
            CMidiEvent::MakeSysEx(DWORD(i * 10 + 2), 0xF0, Pattern(sizes[i], BYTE(i + 50))));
    }
    // Remove the notes and put new plain events and kept ones in their nodes.
    for (auto it = list.begin(); it != list.end();) {
        if (!it->HasBytes())
            it = list.RemoveEvent(it);
        else
            ++it;
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->IsSysEx())
            it = list.InsertAfter(it, CMidiEvent(it->GetTime(), 0x80, 60, 0));
    }
    list.AddHead(CMidiEvent::MakeMeta(0, 0x05, Pattern(9, 200)));
    const CEventList copy = list;

    // Every event holds the bytes it was made with, in the list and its copy, and the new
    // plain events in reused nodes hold none.
    for (const CEventList* l : {static_cast<const CEventList*>(&list), &copy}) {
        auto it = l->begin();
        EXPECT_EQ(Of(*it), Pattern(9, 200));
        ++it;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            ASSERT_TRUE(it->IsMeta(0x06));
            EXPECT_EQ(Of(*it), Pattern(sizes[i], BYTE(i))) << sizes[i];
            ++it;
            ASSERT_TRUE(it->IsSysEx());
            EXPECT_EQ(Of(*it), Pattern(sizes[i], BYTE(i + 50))) << sizes[i];
            ++it;
            EXPECT_FALSE(it->HasBytes());
            EXPECT_TRUE(it->GetBytes().empty());
            ++it;
        }
        EXPECT_EQ(it, l->end());
    }

    // New bytes for an event in the list leave its copy alone, whichever way they change size.
    auto meta = std::next(list.begin(), 1 + 3 * 7); // the 300-byte marker
    meta->SetBytes(Pattern(3, 9));
    EXPECT_EQ(Of(*meta), Pattern(3, 9));
    EXPECT_EQ(Of(*std::next(copy.begin(), 1 + 3 * 7)), Pattern(300, 7));
    auto small = std::next(list.begin(), 1); // the empty marker
    small->SetBytes(Pattern(40, 1));
    EXPECT_EQ(Of(*small), Pattern(40, 1));
    EXPECT_TRUE(Of(*std::next(copy.begin(), 1)).empty());
    EXPECT_EQ(list.CountIf([](const CMidiEvent& e) { return e.HasBytes(); }), 1 + 2 * sizes.size());
    EXPECT_TRUE(list.AnyOf([](const CMidiEvent& e) { return e.IsMeta(0x05); }));
    EXPECT_FALSE(list.AnyOf([](const CMidiEvent& e) { return e.IsMeta(0x51); }));
}

TEST(EventStore, AssignedListsAreCopiesOfTheirOwn) {
    CEventList a;
    for (DWORD t = 0; t < 100; ++t)
        a.AddTail(CMidiEvent::MakeMeta(t, 0x01, Pattern(t % 20, BYTE(t))));
    CEventList b;
    b.AddTail(CMidiEvent(1, 0x90, 1, 1));
    const auto revision = b.GetRevision();
    b = a;
    EXPECT_NE(b.GetRevision(), revision);
    a.RemoveAll();
    ASSERT_EQ(b.GetCount(), 100u);
    DWORD t = 0;
    for (const CMidiEvent& e : b) {
        EXPECT_EQ(e.GetTime(), t);
        EXPECT_EQ(Of(e), Pattern(t % 20, BYTE(t)));
        ++t;
    }
    const CEventList& alias = b;
    b = alias;
    EXPECT_EQ(b.GetCount(), 100u);
    EXPECT_EQ(Of(b.GetTail()), Pattern(99 % 20, 99));
}

} // namespace
