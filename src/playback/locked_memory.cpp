/*
 * Allocates zeroed, 64-byte-aligned blocks pinned in memory with mlock where the system allows; a
 * header before each block holds its rounded size and whether the lock took, and the free reads
 * them back. Event rings are built from two such blocks, the ring and its record array. QueueWrite
 * appends fixed-size records, wrapping at the array's end.
 */
#include "playback/locked_memory.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// Each block starts with a header that remembers its size for munlock.
constexpr std::size_t kAlign = 64;
struct alignas(kAlign) BlockHeader {
    std::size_t size;
    bool locked;
};
static_assert(sizeof(BlockHeader) == kAlign);

} // namespace

void* AllocLockedMemory(std::size_t size) noexcept {
    if (size > (std::size_t(1) << 30))
        return nullptr;
    // Rounds header plus payload up to a multiple of 64, e.g. size 100: (64 + 100 + 63) / 64 * 64
    // = 192 bytes.
    const std::size_t total = (sizeof(BlockHeader) + size + kAlign - 1) / kAlign * kAlign;
    void* raw = std::aligned_alloc(kAlign, total);
    if (!raw)
        return nullptr;
    std::memset(raw, 0, total);
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = total;
    // A failed mlock still returns usable memory; the flag keeps munlock to blocks that were
    // locked.
    header->locked = mlock(raw, total) == 0;
    return static_cast<BYTE*>(raw) + sizeof(BlockHeader);
}

void FreeLockedMemory(void* block) noexcept {
    if (!block)
        return;
    // Only valid for pointers from AllocLockedMemory, which sit exactly one header past the
    // allocation.
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<BYTE*>(block) - sizeof(BlockHeader));
    if (header->locked)
        munlock(header, header->size);
    std::free(header);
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
    // Marks the ring full when this write takes the last slot: with capacity 4 and count 3, fFull
    // becomes 1.
    ring->fFull.store(count + 1 >= ring->dwCapacity ? 1 : 0, std::memory_order_relaxed);
    std::memcpy(ring->lpWrite, &record,
                sizeof record < ring->wRecordSize ? sizeof record : ring->wRecordSize);
    BYTE* next = ring->lpWrite + ring->wRecordSize;
    ring->lpWrite = next >= ring->lpEnd ? ring->lpBase : next;
    // Counted after the copy with release order, so a reader that acquires dwCount sees the
    // record's bytes.
    ring->dwCount.fetch_add(1, std::memory_order_release);
    return TRUE;
}

void RingReset(EVENTRING* ring) noexcept {
    ring->dwCount.store(0, std::memory_order_relaxed);
    // Drops pending records by moving the read position to the write position.
    ring->lpRead = ring->lpWrite;
    ring->fFull.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}
