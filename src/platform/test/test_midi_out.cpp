#include "platform/test/test_midi_out.h"

#include <algorithm>

CTestMidiOut::CTestMidiOut(const IClock& clock, std::size_t capacity)
    : m_clock(clock), m_slots(new Slot[capacity]), m_capacity(capacity) {}

UINT CTestMidiOut::ShortMsg(DWORD msg) noexcept {
    if (m_gone.load(std::memory_order_relaxed))
        return MIDIERR_NODEVICE;
    int fail = m_failNext.load(std::memory_order_relaxed);
    while (fail > 0) {
        if (m_failNext.compare_exchange_weak(fail, fail - 1))
            return MIDIERR_NOTREADY;
    }
    // Several threads may send at once (thru and playback): claim a slot, fill it, publish it.
    std::size_t slot = m_claimed.fetch_add(1, std::memory_order_relaxed);
    if (slot >= m_capacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return MMSYSERR_NOERROR;
    }
    m_slots[slot].rec = Record{m_clock.NowNs(), msg};
    m_slots[slot].ready.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

UINT CTestMidiOut::Reset() {
    ++m_resets;
    return MMSYSERR_NOERROR;
}

std::vector<CTestMidiOut::Record> CTestMidiOut::Records() const {
    std::vector<Record> out;
    std::size_t n = std::min(m_claimed.load(std::memory_order_acquire), m_capacity);
    for (std::size_t i = 0; i < n && m_slots[i].ready.load(std::memory_order_acquire); ++i)
        out.push_back(m_slots[i].rec);
    return out;
}

std::vector<DWORD> CTestMidiOut::Messages() const {
    std::vector<DWORD> out;
    for (const Record& r : Records())
        out.push_back(r.msg);
    return out;
}

// Not to be called while another thread sends.
void CTestMidiOut::Clear() {
    std::size_t n = std::min(m_claimed.load(), m_capacity);
    for (std::size_t i = 0; i < n; ++i)
        m_slots[i].ready.store(false);
    m_claimed.store(0);
    m_dropped.store(0);
    m_resets = 0;
}
