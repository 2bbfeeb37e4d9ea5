// A time-ordered list of events, owned by value. Positions are list iterators: they stay
// valid while their event stays in the list. end() stands for "no position".
//
// Every edit through the list's own operations raises its revision; code that changes event
// times in place through a position calls Touch() afterwards. Views that keep what they drew
// from a list (the Track View's measure marks) compare revisions to know when to look again.
#pragma once

#include "song/midi_event.h"
#include "song/node_pool.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>

class CEventList {
public:
    using Container = std::list<CMidiEvent, CNodePoolAllocator<CMidiEvent>>;
    using POSITION = Container::iterator;
    using CONST_POSITION = Container::const_iterator;

    CEventList() = default;
    CEventList(const CEventList&) = default;
    CEventList& operator=(const CEventList& other) {
        m_events = other.m_events;
        Touch();
        return *this;
    }
    CEventList(CEventList&&) noexcept = default;
    CEventList& operator=(CEventList&& other) noexcept {
        m_events = std::move(other.m_events);
        Touch();
        other.Touch();
        return *this;
    }

    POSITION begin() { return m_events.begin(); }
    POSITION end() { return m_events.end(); }
    CONST_POSITION begin() const { return m_events.begin(); }
    CONST_POSITION end() const { return m_events.end(); }

    std::size_t GetCount() const { return m_events.size(); }
    bool IsEmpty() const { return m_events.empty(); }
    CMidiEvent& GetHead() { return m_events.front(); }
    CMidiEvent& GetTail() { return m_events.back(); }
    const CMidiEvent& GetHead() const { return m_events.front(); }
    const CMidiEvent& GetTail() const { return m_events.back(); }

    // Raw list edits; the caller keeps the time order.
    POSITION AddTail(const CMidiEvent& e) {
        Touch();
        return m_events.insert(m_events.end(), e);
    }
    POSITION AddHead(const CMidiEvent& e) {
        Touch();
        return m_events.insert(m_events.begin(), e);
    }
    POSITION InsertBefore(POSITION pos, const CMidiEvent& e) {
        Touch();
        return m_events.insert(pos, e);
    }
    POSITION AddTail(CMidiEvent&& e) {
        Touch();
        return m_events.insert(m_events.end(), std::move(e));
    }
    POSITION InsertAfter(POSITION pos, const CMidiEvent& e) {
        Touch();
        return m_events.insert(std::next(pos), e);
    }
    void RemoveAll() {
        Touch();
        m_events.clear();
    }

    // Inserts keeping time order, before every event that has the same time.
    POSITION InsertSorted(const CMidiEvent& e);

    // First event whose time is at least t; end() if none. Searches from both ends at once,
    // so the cost follows the nearer end of the list.
    POSITION LowerBound(DWORD t);

    // First note off of the note on's note number at or after `start`; end() if none.
    POSITION FindMatchingNoteOff(const CMidiEvent& noteOn, POSITION start);

    // Unlinks and deletes the event; returns the position that followed it.
    POSITION RemoveEvent(POSITION pos) {
        Touch();
        return m_events.erase(pos);
    }

    // Raised by every edit; equal revisions of one list mean equal content.
    std::uint64_t GetRevision() const { return m_revision; }
    // Records an edit made in place through a position (a changed event time).
    void Touch() { ++m_revision; }

    bool IsTimeOrdered() const;

private:
    Container m_events;
    std::uint64_t m_revision = 0;
};
