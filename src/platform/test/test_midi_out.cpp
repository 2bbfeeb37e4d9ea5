/*
 * Records messages into preallocated slots and a byte arena without locks, so concurrent senders
 * never allocate or block. A sender passes Refusal, claims a slot index with fetch_add, fills it
 * and sets its ready flag with release ordering. Records reads claimed slots in order with acquire
 * ordering. Long messages also claim a byte range; Clear resets every counter.
 */
#include "platform/test/test_midi_out.h"

#include <algorithm>
#include <cstring>

CTestMidiOut::CTestMidiOut(const IClock& clock, std::size_t capacity, std::size_t longBytes)
    : m_clock(clock), m_slots(new Slot[capacity]), m_capacity(capacity),
      m_long(new BYTE[longBytes]), m_longCapacity(longBytes) {}

// What a send answers before it is recorded: gone, or busy as asked by FailNext. 0 to record.
UINT CTestMidiOut::Refusal() noexcept {
    if (m_gone.load(std::memory_order_relaxed))
        return MIDIERR_NODEVICE;
    int fail = m_failNext.load(std::memory_order_relaxed);
    // The compare-exchange decrements only while the counter is positive, so two threads racing on
    // FailNext(1) see one failure between them; a failed exchange reloads fail and retries.
    while (fail > 0) {
        if (m_failNext.compare_exchange_weak(fail, fail - 1))
            return MIDIERR_NOTREADY;
    }
    return MMSYSERR_NOERROR;
}

bool CTestMidiOut::Claim(std::size_t* slot) noexcept {
    // Several threads may send at once (thru and playback): claim a slot, fill it, publish it.
    *slot = m_claimed.fetch_add(1, std::memory_order_relaxed);
    // The counter keeps growing past capacity; readers cap it with min.
    if (*slot >= m_capacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

UINT CTestMidiOut::ShortMsg(DWORD msg) noexcept {
    if (const UINT r = Refusal())
        return r;
    std::size_t slot;
    if (!Claim(&slot))
        return MMSYSERR_NOERROR;
    Slot& s = m_slots[slot];
    s.timeNs = m_clock.NowNs();
    s.msg = msg;
    s.longSize = 0;
    s.ready.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

UINT CTestMidiOut::LongMsg(const BYTE* data, UINT size) noexcept {
    if (!data || size == 0 || size > m_longLimit.load(std::memory_order_relaxed))
        return MMSYSERR_INVALPARAM;
    if (const UINT r = Refusal())
        return r;
    const std::size_t at = m_longClaimed.fetch_add(size, std::memory_order_relaxed);
    std::size_t slot;
    // Subtracting instead of adding avoids overflow: with capacity 8, at 6 and size 4, 8 - 6 < 4
    // drops the message. The reserved bytes stay claimed even then, until Clear.
    if (at > m_longCapacity || m_longCapacity - at < size || at > UINT32_MAX || !Claim(&slot)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return MMSYSERR_NOERROR;
    }
    Slot& s = m_slots[slot];
    std::memcpy(&m_long[at], data, size);
    s.timeNs = m_clock.NowNs();
    s.msg = 0;
    s.longAt = std::uint32_t(at);
    s.longSize = size;
    s.ready.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

UINT CTestMidiOut::Reset() {
    ++m_resets;
    return MMSYSERR_NOERROR;
}

std::vector<CTestMidiOut::Record> CTestMidiOut::Records() const {
    std::vector<Record> out;
    std::size_t n = std::min(m_claimed.load(std::memory_order_acquire), m_capacity);
    // Reading stops at the first slot not yet ready, so a record still being filled by a slower
    // thread hides the later ones until it is published.
    for (std::size_t i = 0; i < n && m_slots[i].ready.load(std::memory_order_acquire); ++i) {
        const Slot& s = m_slots[i];
        Record r{s.timeNs, s.msg, {}};
        if (s.longSize)
            r.bytes.assign(&m_long[s.longAt], &m_long[s.longAt] + s.longSize);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<DWORD> CTestMidiOut::Messages() const {
    std::vector<DWORD> out;
    for (const Record& r : Records())
        out.push_back(r.msg);
    return out;
}

std::vector<std::vector<BYTE>> CTestMidiOut::LongMessages() const {
    std::vector<std::vector<BYTE>> out;
    for (Record& r : Records())
        if (!r.bytes.empty())
            out.push_back(std::move(r.bytes));
    return out;
}

// Not to be called while another thread sends.
void CTestMidiOut::Clear() {
    std::size_t n = std::min(m_claimed.load(), m_capacity);
    for (std::size_t i = 0; i < n; ++i)
        m_slots[i].ready.store(false);
    m_claimed.store(0);
    m_longClaimed.store(0);
    m_dropped.store(0);
    m_resets = 0;
}
