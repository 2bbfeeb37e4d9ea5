// Page-locked memory for the blocks and rings that real-time callbacks touch, and the
// producer-side ring operations. UI thread only.
#pragma once

#include "rtshared/shared_blocks.h"

#include <cstddef>
#include <new>
#include <type_traits>

// A zeroed block of `size` bytes aligned to a cache line, locked into memory when the system
// allows it (silently unlocked otherwise). nullptr when memory cannot be had.
void* AllocLockedMemory(std::size_t size) noexcept;
void FreeLockedMemory(void* block) noexcept;

// A ring of `capacity` records of `recordSize` bytes, empty; nullptr on failure (nothing is
// left allocated then).
EVENTRING* AllocRing(DWORD capacity, WORD recordSize) noexcept;
void FreeRing(EVENTRING* ring) noexcept;

// A locked, zeroed block holding a T whose hMem field names the block itself.
template <class T> T* AllocLockedBlock() noexcept {
    static_assert(std::is_same_v<decltype(T::hMem), void*>);
    void* memory = AllocLockedMemory(sizeof(T));
    if (!memory)
        return nullptr;
    T* block = new (memory) T{};
    block->hMem = memory;
    return block;
}

template <class T> void FreeLockedBlock(T* block) noexcept {
    if (!block)
        return;
    void* memory = block->hMem;
    block->~T();
    FreeLockedMemory(memory);
}

// Producer side of the playback queue: writes one record and publishes it. fFull becomes 1
// when this write leaves no free place (the writer must then stop until records are read).
// Returns FALSE, writing nothing, when the ring has no free place at all.
BOOL QueueWrite(EVENTRING* ring, const QUEUEREC& record) noexcept;

// Producer side of the long-message area (see LongDataPeek): whether a message of `size` bytes
// fits now, and copying it in (FALSE, writing nothing, when it does not fit). A message of up to
// half the area's capacity always fits once the consumer has freed what came before it.
BOOL LongDataFits(const EVENTRING* area, DWORD size) noexcept;
BOOL LongDataWrite(EVENTRING* area, const BYTE* data, DWORD size) noexcept;

// Discards everything unread. Only while the consumer cannot run (the timer chain is stopped).
void RingReset(EVENTRING* ring) noexcept;
