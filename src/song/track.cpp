/*
 * Holds one track's properties and events. Setters that change what gets saved call MarkChanged,
 * which flags the owning song when one is attached. The event queries read the list as
 * time-ordered.
 */
#include "song/track.h"

#include "song/song.h"

void CTrack::MarkChanged() {
    if (m_pSong)
        m_pSong->SetChanged(TRUE);
}

void CTrack::SetRecord() {
    m_record = TRUE;
}

void CTrack::SetChannel(BYTE channel, BOOL markChanged) {
    // AddTrack passes FALSE, so giving the default tracks their channels does not mark a new song
    // changed.
    if (markChanged)
        MarkChanged();
    m_channel = channel;
}

void CTrack::SetInstrument(WORD n) {
    MarkChanged();
    m_instrument = n;
}

void CTrack::SetName(const std::string& name) {
    MarkChanged();
    m_name = name;
}

CMidiEvent* CTrack::GetEvent(DWORD n) {
    // Counting starts at 1; the walk to the event is linear in n.
    if (n == 0 || n > m_events.GetCount())
        return nullptr;
    auto it = m_events.begin();
    std::advance(it, n - 1);
    return &*it;
}

DWORD CTrack::GetMessageCount() const {
    // Counts only the events that carry no kept bytes.
    return DWORD(m_events.CountIf([](const CMidiEvent& e) { return !e.HasBytes(); }));
}

DWORD CTrack::GetEndTime() const {
    return m_events.IsEmpty() ? 0 : m_events.GetTail().GetTime() + 1;
}

BOOL CTrack::HasEventAfter(DWORD t) const {
    // The list is time-ordered, so the tail decides.
    return !m_events.IsEmpty() && m_events.GetTail().GetTime() > t;
}

CMidiEvent* CTrack::FindFirstOfKind(BYTE status) {
    for (CMidiEvent& e : m_events) {
        if (e.IsSameKind(status))
            return &e;
    }
    return nullptr;
}

void CTrack::ShiftFrom(DWORD t, DWORD delta) {
    for (CMidiEvent& e : m_events) {
        if (e.GetTime() >= t)
            e.SetTime(e.GetTime() + delta);
    }
    m_events.Touch();
}

void CTrack::ClearRange(DWORD from, DWORD to) {
    auto it = m_events.LowerBound(from); // the list is in time order
    while (it != m_events.end()) {
        auto next = std::next(it);
        const DWORD t = it->GetTime();
        if (t < from) {
            it = next;
            continue;
        }
        if (t > to)
            break;
        if (it->IsNoteOn()) {
            // The matching note off comes after the note on; when it is the very next node, next
            // moves past it before the node is removed.
            auto off = m_events.FindMatchingNoteOff(*it, it);
            if (off != m_events.end()) {
                if (off == next)
                    ++next;
                m_events.RemoveEvent(off);
            }
        }
        // Note offs found in the range stay, so notes begun before `from` keep their ends.
        if (!it->IsNoteOff())
            m_events.RemoveEvent(it);
        it = next;
    }
}
