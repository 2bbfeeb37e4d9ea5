/*
 * Allocates cache-line-aligned locked memory and builds rings in it: AllocRing pairs a descriptor
 * block with a record area, and FreeRing releases both. It also holds the producer-side writes,
 * one for the fixed-size queue records and one for the byte-counted long-message area, where a
 * message that does not fit before the end skips that tail. The skipped tail is counted as used,
 * so LongDataRelease frees it along with the message.
 */
#include "rtshared/locked_memory.h"

#include "platform/locked_memory.h"

#include <cstring>

void* AllocLockedMemory(std::size_t size) noexcept {
    // Requests over 1 GiB fail at once with nullptr.
    if (size > (std::size_t(1) << 30))
        return nullptr;
    // The function is noexcept, so any exception from LockedAlloc becomes nullptr.
    try {
        return LockedAlloc(size, 64);
    } catch (...) {
        return nullptr;
    }
}

void FreeLockedMemory(void* block) noexcept {
    LockedFree(block);
}

EVENTRING* AllocRing(DWORD capacity, WORD recordSize) noexcept {
    if (capacity == 0 || recordSize == 0)
        return nullptr;
    EVENTRING* ring = AllocLockedBlock<EVENTRING>();
    if (!ring)
        return nullptr;
    // Multiplied in size_t, so a large capacity cannot overflow a DWORD. For example, 600 records
    // of 12 bytes need 7200 bytes.
    void* records = AllocLockedMemory(std::size_t(capacity) * recordSize);
    if (!records) {
        FreeLockedBlock(ring);
        return nullptr;
    }
    ring->hRecords = records;
    ring->fFull.store(0, std::memory_order_relaxed);
    ring->wRecordSize = recordSize;
    ring->dwCapacity = capacity;
    ring->dwCount.store(0, std::memory_order_relaxed);
    ring->lpBase = static_cast<BYTE*>(records);
    ring->lpEnd = ring->lpBase + std::size_t(capacity) * recordSize;
    ring->lpWrite = ring->lpRead = ring->lpBase;
    return ring;
}

void FreeRing(EVENTRING* ring) noexcept {
    if (!ring)
        return;
    FreeLockedMemory(ring->hRecords);
    FreeLockedBlock(ring);
}

BOOL QueueWrite(EVENTRING* ring, const QUEUEREC& record) noexcept {
    const DWORD count = ring->dwCount.load(std::memory_order_acquire);
    if (count >= ring->dwCapacity) {
        ring->fFull.store(1, std::memory_order_relaxed);
        return FALSE;
    }
    // Raised when this write takes the last free place. With capacity 600 and count 599, fFull
    // becomes 1.
    ring->fFull.store(count + 1 >= ring->dwCapacity ? 1 : 0, std::memory_order_relaxed);
    std::memcpy(ring->lpWrite, &record,
                sizeof record < ring->wRecordSize ? sizeof record : ring->wRecordSize);
    BYTE* next = ring->lpWrite + ring->wRecordSize;
    ring->lpWrite = next >= ring->lpEnd ? ring->lpBase : next;
    ring->dwCount.fetch_add(1, std::memory_order_release);
    return TRUE;
}

namespace {

// Bytes a message of `size` takes at the write position: itself, and the end of the area when
// it must start over at the beginning.
DWORD LongDataNeed(const EVENTRING* area, DWORD size) noexcept {
    const DWORD tail = DWORD(area->lpEnd - area->lpWrite);
    // With 10 bytes left before lpEnd and a 30-byte message, need is 40.
    return tail < size ? size + tail : size;
}

} // namespace

BOOL LongDataFits(const EVENTRING* area, DWORD size) noexcept {
    if (!area || size > area->dwCapacity)
        return FALSE;
    return LongDataNeed(area, size) <= RingSpace(area) ? TRUE : FALSE;
}

BOOL LongDataWrite(EVENTRING* area, const BYTE* data, DWORD size) noexcept {
    if (!LongDataFits(area, size))
        return FALSE;
    const DWORD need = LongDataNeed(area, size);
    if (need != size)
        area->lpWrite = area->lpBase;
    std::memcpy(area->lpWrite, data, size);
    area->lpWrite += size;
    if (area->lpWrite >= area->lpEnd)
        area->lpWrite = area->lpBase;
    // The count includes any skipped tail, matching what LongDataRelease subtracts.
    area->dwCount.fetch_add(need, std::memory_order_release);
    return TRUE;
}

void RingReset(EVENTRING* ring) noexcept {
    ring->dwCount.store(0, std::memory_order_relaxed);
    // Moving lpRead to lpWrite makes the ring empty without touching the records.
    ring->lpRead = ring->lpWrite;
    ring->fFull.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}
