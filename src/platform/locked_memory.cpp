/*
 * Hands out zeroed blocks of whole pages, page-aligned by posix_memalign and locked with mlock
 * when the system allows it. A Header just before the returned pointer records the base, total
 * size and lock result, so LockedFree and IsLockedBlockResident work from the user pointer alone.
 */
#include "platform/locked_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A block is whole pages (mlock works on pages); its header sits just before the pointer handed
// out, in the first alignment-sized slot.
struct Header {
    void* base;
    std::size_t total;
    bool locked;
};

constexpr std::size_t kPage = 4096;

std::size_t HeaderSpace(std::size_t alignment) {
    std::size_t h = sizeof(Header);
    // Rounds the header up to the alignment so the user pointer keeps it; a 24-byte header with
    // alignment 64 takes 64 bytes.
    return (h + alignment - 1) & ~(alignment - 1);
}

} // namespace

void* LockedAlloc(std::size_t size, std::size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kPage)
        return nullptr;
    if (alignment < alignof(Header))
        alignment = alignof(Header);
    const std::size_t head = HeaderSpace(alignment);
    // Refuses sizes whose rounding up to a page would overflow size_t.
    if (size > SIZE_MAX - head - kPage)
        return nullptr;
    // For example, head 64 and size 5000 give 5064, rounded up to 8192: two pages.
    const std::size_t total = (head + size + kPage - 1) & ~(kPage - 1);
    void* base = nullptr;
    if (posix_memalign(&base, kPage, total) != 0)
        return nullptr;
    std::memset(base, 0, total); // also touches every page before it is locked
    // A failed mlock leaves the block usable, only recorded as unlocked.
    const bool locked = mlock(base, total) == 0;
    auto* user = static_cast<unsigned char*>(base) + head;
    auto* h = reinterpret_cast<Header*>(user - sizeof(Header));
    *h = Header{base, total, locked};
    return user;
}

void LockedFree(void* block) {
    if (!block)
        return;
    const Header h =
        *reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - sizeof(Header));
    if (h.locked)
        munlock(h.base, h.total);
    std::free(h.base);
}

bool IsLockedBlockResident(const void* block) {
    if (!block)
        return false;
    return reinterpret_cast<const Header*>(static_cast<const unsigned char*>(block) -
                                           sizeof(Header))
        ->locked;
}
