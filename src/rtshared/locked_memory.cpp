#include "rtshared/locked_memory.h"

#include "platform/locked_memory.h"

#include <cstring>

void* AllocLockedMemory(std::size_t size) noexcept {
    if (size > (std::size_t(1) << 30))
        return nullptr;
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
    ring->fFull.store(count + 1 >= ring->dwCapacity ? 1 : 0, std::memory_order_relaxed);
    std::memcpy(ring->lpWrite, &record,
                sizeof record < ring->wRecordSize ? sizeof record : ring->wRecordSize);
    BYTE* next = ring->lpWrite + ring->wRecordSize;
    ring->lpWrite = next >= ring->lpEnd ? ring->lpBase : next;
    ring->dwCount.fetch_add(1, std::memory_order_release);
    return TRUE;
}

void RingReset(EVENTRING* ring) noexcept {
    ring->dwCount.store(0, std::memory_order_relaxed);
    ring->lpRead = ring->lpWrite;
    ring->fFull.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}
