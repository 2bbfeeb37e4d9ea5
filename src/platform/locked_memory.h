// Memory that real-time code reads: zeroed, aligned, and locked into RAM (mlock) when the
// system allows it, so a callback never waits for a page fault. When locking is not allowed
// (RLIMIT_MEMLOCK) the block is used unlocked, silently.
#pragma once

#include <cstddef>

// A zeroed block of `size` bytes aligned to `alignment` (a power of two, at most 4096), or null
// when out of memory. Not real-time safe.
void* LockedAlloc(std::size_t size, std::size_t alignment = 64);
// Unlocks and frees a block from LockedAlloc; null is ignored.
void LockedFree(void* block);
// Whether the block could be locked (diagnostics and tests).
bool IsLockedBlockResident(const void* block);
