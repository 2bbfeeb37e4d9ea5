// Memory shared between the program (CMidiInWnd) and the input callback library
// (liblistencb.so): one INPUTBLOCK per open input device, each holding that device's own
// input ring. Both sides compile this one header, so the layouts cannot drift apart.
//
// Each device calls back on its own thread, possibly at the same moment as another device,
// so every device has its own single-producer/single-consumer ring: the device's callback is
// the only producer, CMidiInWnd::OnInput on the UI thread the only consumer. The consumer
// merges the rings by time stamp.
#pragma once

#include "platform/messages.h"
#include "platform/midi_out.h"
#include "platform/types.h"

#include <atomic>
#include <cstddef>

// One buffered input message.
struct INPUTREC {
    DWORD dwDevice;    // input device that received the message
    DWORD dwTimestamp; // milliseconds since the device was (re)started
    DWORD dwMessage;   // status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23
};
static_assert(sizeof(INPUTREC) == 12);
static_assert(offsetof(INPUTREC, dwTimestamp) == 4 && offsetof(INPUTREC, dwMessage) == 8);

// Unread records one device may hold; further records are dropped until the UI thread reads.
constexpr DWORD INPUT_RING_CAPACITY = 2000;

// A device's input buffer. dwCount is the one shared index: the producer copies a record in
// and then publishes it with a release increment; the consumer copies it out and then frees
// the slot with a release decrement. iWrite belongs to the producer, iRead to the consumer.
struct INPUTRING {
    std::atomic<DWORD> dwCount;
    // Set by the producer when a record was dropped because the ring was full; cleared by the
    // consumer once it has told the user.
    std::atomic<WORD> fFull;
    DWORD dwCapacity;
    DWORD iWrite;
    DWORD iRead;
    INPUTREC recs[INPUT_RING_CAPACITY];
};
static_assert(std::atomic<DWORD>::is_always_lock_free && std::atomic<WORD>::is_always_lock_free);

// The per-device block, handed to midiInOpen as the callback's instance data. Fields that the
// UI thread changes while the device runs are atomics that the callback reads once per call.
struct INPUTBLOCK {
    HWND hwnd;      // receiver of WM_USER ("MidiIn Window")
    DWORD dwDevice; // the device number
    // Output for MIDI thru; nullptr = no thru. Replaced by CMidiInWnd::SetThruDevice, which
    // waits for dwThruBusy to drop to 0 so an old output is never used after it is closed.
    std::atomic<HMIDIOUT> hmoThru;
    std::atomic<DWORD> dwThruBusy; // callbacks currently between reading hmoThru and sending
    WORD wPeriod;                  // timer period asked for with timeBeginPeriod (0: none)
    WORD wMinPeriod;               // the timer's minimum period from timeGetDevCaps
    std::atomic<WORD> fRecording;  // store incoming messages in the ring
    std::atomic<DWORD> dwChannel;  // thru channel 1-16; any other value (127) leaves it
    INPUTRING ring;
};
static_assert(std::atomic<HMIDIOUT>::is_always_lock_free);

// Status of active sensing, ignored as a whole message.
constexpr DWORD MIDI_ACTIVE_SENSING = 0xFE;

// The thru form of a message: the channel nibble replaced by channel - 1 when channel is
// 1-16 and the message is a channel message; otherwise unchanged.
constexpr DWORD ThruMessage(DWORD msg, DWORD channel) {
    if ((msg & 0xF0) == 0xF0 || channel < 1 || channel > 16)
        return msg;
    return (msg & ~DWORD(0x0F)) | (channel - 1);
}

// Producer side: stores a record, or drops it and raises fFull when the ring is full.
// Returns true when stored. Real-time safe.
inline bool InputRingWrite(INPUTRING& ring, const INPUTREC& rec) noexcept {
    if (ring.dwCount.load(std::memory_order_acquire) >= ring.dwCapacity) {
        ring.fFull.store(1, std::memory_order_relaxed);
        return false;
    }
    ring.recs[ring.iWrite] = rec;
    ring.iWrite = ring.iWrite + 1 >= ring.dwCapacity ? 0 : ring.iWrite + 1;
    ring.dwCount.fetch_add(1, std::memory_order_release);
    return true;
}

// Consumer side: the oldest unread record, left in the ring; nullptr when empty.
inline const INPUTREC* InputRingPeek(const INPUTRING& ring) noexcept {
    if (ring.dwCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    return &ring.recs[ring.iRead];
}

// Consumer side: frees the record InputRingPeek returned.
inline void InputRingPop(INPUTRING& ring) noexcept {
    ring.iRead = ring.iRead + 1 >= ring.dwCapacity ? 0 : ring.iRead + 1;
    ring.dwCount.fetch_sub(1, std::memory_order_release);
}

// Sets up an empty ring in zeroed memory.
inline void InputRingInit(INPUTRING& ring) noexcept {
    ring.dwCount.store(0, std::memory_order_relaxed);
    ring.fFull.store(0, std::memory_order_relaxed);
    ring.dwCapacity = INPUT_RING_CAPACITY;
    ring.iWrite = 0;
    ring.iRead = 0;
}
