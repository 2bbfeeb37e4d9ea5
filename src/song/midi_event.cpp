/*
 * Implements storage of an event's kept bytes, plus status-byte helpers. Up to six bytes live
 * inline in the event; longer strings go in one heap block holding a reference count and a size,
 * with the bytes right after it. SetBlock packs the block's address into the six inline bytes and
 * Block unpacks it, while m_store tells which form is live. Copies share one block by raising its
 * count, and Release drops one reference, freeing the block at the last.
 */
#include "song/midi_event.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

// The bytes sit right behind this header in one allocation.
struct CMidiEvent::SharedBytes {
    // Starts at 1 for the event that makes the block; each copy sharing it adds one.
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;

    BYTE* Data() { return reinterpret_cast<BYTE*>(this + 1); }
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(this + 1); }

    static SharedBytes* Make(std::span<const BYTE> bytes) {
        // The size is kept in 32 bits, so a longer string is refused as an allocation failure.
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        void* raw = ::operator new(sizeof(SharedBytes) + bytes.size());
        // An event keeps the address in 48 bits. A user-space heap address has fewer on every
        // platform this is built for; should one ever not, the bytes cannot be kept.
        if (std::uint64_t(reinterpret_cast<std::uintptr_t>(raw)) >> kAddressBits) {
            ::operator delete(raw);
            throw std::bad_alloc();
        }
        // The header is built in place at the front of the raw allocation, with a count of 1 and
        // the string's size.
        auto* block = new (raw) SharedBytes{{1}, std::uint32_t(bytes.size())};
        if (!bytes.empty())
            std::memcpy(block->Data(), bytes.data(), bytes.size());
        return block;
    }

    // Six inline bytes give 8 × 6 = 48 bits for the address.
    static constexpr unsigned kAddressBits = 8 * kInlineBytes;
};

static_assert(sizeof(CMidiEvent) == 16, "an event must stay as small as a list node allows");
static_assert(CMidiEvent::kInlineBytes * 8 == 48, "the block's address takes 48 bits");

// Reassembles the address little-endian: inline byte i supplies bits 8i to 8i+7.
CMidiEvent::SharedBytes* CMidiEvent::Block() const {
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < kInlineBytes; ++i)
        address |= std::uint64_t(m_inline[i]) << (8 * i);
    return reinterpret_cast<SharedBytes*>(std::uintptr_t(address));
}

void CMidiEvent::SetBlock(SharedBytes* block) {
    const auto address = std::uint64_t(reinterpret_cast<std::uintptr_t>(block));
    for (std::size_t i = 0; i < kInlineBytes; ++i)
        m_inline[i] = BYTE(address >> (8 * i));
}

void CMidiEvent::AddRef() const noexcept {
    Block()->refs.fetch_add(1, std::memory_order_relaxed);
}

// When fetch_sub returns 1, this was the last reference and the block is destroyed. In every case
// m_store becomes none, so the inline bytes are no longer read.
void CMidiEvent::Release() noexcept {
    if (m_store == kStoreShared) {
        SharedBytes* block = Block();
        if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block->~SharedBytes();
            ::operator delete(block);
        }
    }
    m_store = kStoreNone;
}

CMidiEvent CMidiEvent::MakeMeta(DWORD time, BYTE type, std::span<const BYTE> bytes, BYTE track) {
    CMidiEvent e(time, STATUS_META, type, 0, track);
    e.SetBytes(bytes);
    return e;
}

CMidiEvent CMidiEvent::MakeSysEx(DWORD time, BYTE status, std::span<const BYTE> bytes, BYTE track) {
    CMidiEvent e(time, status, 0, 0, track);
    e.SetBytes(bytes);
    return e;
}

std::span<const BYTE> CMidiEvent::GetBytes() const {
    if (m_store == kStoreNone)
        return {};
    if (m_store == kStoreShared) {
        const SharedBytes* block = Block();
        return {block->Data(), block->size};
    }
    // The inline count is m_store minus one; for example, m_store 4 means 3 bytes.
    return {m_inline, std::size_t(m_store - 1)};
}

void CMidiEvent::SetBytes(std::span<const BYTE> bytes) {
    // Zero to six bytes stay inline. An empty span still sets m_store to 1, so an event with an
    // empty kept string differs from a short message.
    if (bytes.size() <= kInlineBytes) {
        BYTE copy[kInlineBytes];
        std::copy(bytes.begin(), bytes.end(), copy); // the bytes may be this event's own
        Release();
        std::memcpy(m_inline, copy, bytes.size());
        m_store = BYTE(bytes.size() + 1);
        return;
    }
    // The block is made before Release, so if Make throws, the event keeps its old bytes.
    SharedBytes* block = SharedBytes::Make(bytes);
    Release();
    SetBlock(block);
    m_store = kStoreShared;
}

bool CMidiEvent::operator==(const CMidiEvent& other) const {
    if (m_time != other.m_time || m_status != other.m_status || m_data1 != other.m_data1 ||
        m_data2 != other.m_data2 || m_track != other.m_track ||
        m_playChannel != other.m_playChannel || HasBytes() != other.HasBytes())
        return false;
    // HasBytes was compared above because a short message and an event with an empty string both
    // yield empty spans here.
    const auto a = GetBytes();
    const auto b = other.GetBytes();
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Data bytes (high bit clear) take none. Channel messages are judged by the high nibble, for
// example 0xC5 takes 1. System messages are judged by the whole status, and any system status not
// listed, 0xF0 included, takes 0.
BYTE DataByteCount(BYTE status) {
    if (!(status & 0x80))
        return 0;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        break;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

// 0x80 to 0xEF are channel messages; 0xF0 and above are system messages.
BOOL IsChannelStatus(BYTE byte) {
    return byte >= 0x80 && byte <= 0xEF;
}
