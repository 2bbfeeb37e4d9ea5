// The input side's use of the shared rings (rtshared/shared_blocks.h): each open input device
// has its own ring of INPUTRECs, written by the device's callback in liblistencb.so and read by
// CMidiInWnd::OnInput. Included by both, so the program and the library agree.
#pragma once

#include "rtshared/shared_blocks.h"

#include <cstring>

// Unread records one device may hold; further records are dropped until the UI thread reads.
constexpr DWORD INPUT_RING_CAPACITY = 2000;
// Active sensing, ignored as a whole message.
constexpr DWORD MIDI_ACTIVE_SENSING = 0xFE;

// The thru form of a message: the channel nibble replaced by channel - 1 when channel is 1-16
// and the message is a channel message; otherwise unchanged.
constexpr DWORD ThruMessage(DWORD msg, DWORD channel) {
    if ((msg & 0xF0) == 0xF0 || channel < 1 || channel > 16)
        return msg;
    return (msg & ~DWORD(0x0F)) | (channel - 1);
}

// Producer side: stores the record, or drops it and sets fFull when the ring is full.
// Returns true when stored. Real-time safe.
inline bool InputRingWrite(EVENTRING* ring, const INPUTREC& rec) noexcept {
    if (ring->dwCount.load(std::memory_order_acquire) >= ring->dwCapacity) {
        ring->fFull.store(1, std::memory_order_relaxed);
        return false;
    }
    std::memcpy(ring->lpWrite, &rec, sizeof rec);
    BYTE* next = ring->lpWrite + sizeof rec;
    ring->lpWrite = next >= ring->lpEnd ? ring->lpBase : next;
    ring->dwCount.fetch_add(1, std::memory_order_release);
    return true;
}

// Consumer side: copies the oldest unread record without freeing it; false when empty.
inline bool InputRingPeek(const EVENTRING* ring, INPUTREC* out) noexcept {
    if (ring->dwCount.load(std::memory_order_acquire) == 0)
        return false;
    std::memcpy(out, ring->lpRead, sizeof *out);
    return true;
}

// Consumer side: frees the record that InputRingPeek copied.
inline void InputRingPop(EVENTRING* ring) noexcept {
    BYTE* next = ring->lpRead + sizeof(INPUTREC);
    ring->lpRead = next >= ring->lpEnd ? ring->lpBase : next;
    ring->dwCount.fetch_sub(1, std::memory_order_release);
}
