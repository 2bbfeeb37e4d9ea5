#include "song/event_list.h"

CEventList::POSITION CEventList::InsertSorted(const CMidiEvent& e) {
    Touch();
    // Walk from the tail: events usually arrive in time order, so this is short.
    auto it = m_events.end();
    while (it != m_events.begin()) {
        auto prev = std::prev(it);
        if (prev->GetTime() < e.GetTime())
            return m_events.insert(it, e);
        it = prev;
    }
    return m_events.insert(m_events.begin(), e);
}

CEventList::POSITION CEventList::LowerBound(DWORD t) {
    // Everything before front is earlier than t; everything from back on is not.
    auto front = m_events.begin();
    auto back = m_events.end();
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
    for (auto it = start; it != m_events.end(); ++it) {
        if (it->IsNoteOff() && it->GetData1() == noteOn.GetData1())
            return it;
    }
    return m_events.end();
}

bool CEventList::IsTimeOrdered() const {
    auto it = m_events.begin();
    if (it == m_events.end())
        return true;
    for (auto next = std::next(it); next != m_events.end(); ++it, ++next) {
        if (next->GetTime() < it->GetTime())
            return false;
    }
    return true;
}
