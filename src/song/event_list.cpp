#include "song/event_list.h"

CEventList::CEventList(const CEventList& other) : CEventList() {
    for (const CMidiEvent& e : other)
        Insert(end(), e);
}

CEventList& CEventList::operator=(const CEventList& other) {
    if (this != &other) {
        // Built aside first: a failed copy leaves this list as it was.
        CEventList copy(other);
        m_store.swap(copy.m_store);
    }
    Touch();
    return *this;
}

void CEventList::MakeStore() {
    m_store = std::make_unique<Store>();
}

void CEventList::RemoveAll() noexcept {
    Touch();
    if (!m_store)
        return;
    m_store->pool.Clear();
    m_store->head = m_store->tail = NO_NODE;
    m_store->tailNode = nullptr;
}

CEventList::POSITION CEventList::RemoveEvent(POSITION pos) noexcept {
    Touch();
    Store& s = *m_store;
    Node* node = pos.m_node;
    const NodeIndex prev = node->prev;
    const NodeIndex next = node->next;
    Node* nextNode = next == NO_NODE ? nullptr : s.pool.At(next);
    if (prev == NO_NODE)
        s.head = next;
    else
        s.pool.At(prev)->next = next;
    if (nextNode) {
        nextNode->prev = prev;
    } else {
        s.tail = prev;
        s.tailNode = prev == NO_NODE ? nullptr : s.pool.At(prev);
    }
    // A free node holds a plain message: its kept bytes go now, and the pool's end has
    // nothing left to release.
    node->event = CMidiEvent();
    node->prev = kFreeNode;
    s.pool.Free(pos.m_index, node);
    return {&s, nextNode, next};
}

CEventList::POSITION CEventList::InsertSorted(const CMidiEvent& e) {
    Touch();
    // Walk from the tail: events usually arrive in time order, so this is short.
    auto it = end();
    for (auto b = begin(); it != b;) {
        auto prev = std::prev(it);
        if (prev->GetTime() < e.GetTime())
            return Insert(it, e);
        it = prev;
    }
    return Insert(begin(), e);
}

CEventList::POSITION CEventList::LowerBound(DWORD t) {
    // Everything before front is earlier than t; everything from back on is not.
    auto front = begin();
    auto back = end();
    while (front != back) {
        if (front->GetTime() >= t)
            return front;
        if (++front == back)
            break;
        auto before = std::prev(back);
        if (before->GetTime() < t)
            return back;
        back = before;
    }
    return back;
}

CEventList::POSITION CEventList::FindMatchingNoteOff(const CMidiEvent& noteOn, POSITION start) {
    for (auto it = start; it != end(); ++it) {
        if (it->IsNoteOff() && it->GetData1() == noteOn.GetData1())
            return it;
    }
    return end();
}

bool CEventList::IsTimeOrdered() const {
    auto it = begin();
    if (it == end())
        return true;
    for (auto next = std::next(it); next != end(); ++it, ++next) {
        if (next->GetTime() < it->GetTime())
            return false;
    }
    return true;
}
