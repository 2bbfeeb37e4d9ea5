// Nodes of an event list come from blocks that belong to the list: a million events take a
// few dozen allocations instead of a million, and no allocator header each. Freed nodes are
// reused by the same list; the blocks go back when the list's last node is freed or the
// list is gone.
//
// Lists live on the UI thread (the song model's rule): a pool is not shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

class CNodePool {
public:
    CNodePool() = default;
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;

    // Room for one node of `size` bytes; every node of one pool has the same size. Throws
    // std::bad_alloc.
    void* Allocate(std::size_t size);
    void Free(void* node) noexcept;
    // The size of the pool's nodes, 0 before the first.
    std::size_t GetNodeSize() const { return m_nodeSize; }

private:
    struct FreeNode {
        FreeNode* next;
    };

    static constexpr std::size_t kFirstBlockNodes = 32;
    static constexpr std::size_t kLargestBlockNodes = 16384;

    void AddBlock();

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    FreeNode* m_free = nullptr;
    std::byte* m_next = nullptr; // the unused rest of the newest block
    std::byte* m_limit = nullptr;
    std::size_t m_nodeSize = 0;
    std::size_t m_live = 0;
    std::size_t m_blockNodes = kFirstBlockNodes;
};

// The allocator of an event list's nodes. Copies share their pool (the list's temporaries
// splice into it); a copied list starts a pool of its own. Allocations other than single nodes
// go to the heap.
template <class T> class CNodePoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    // Throws std::bad_alloc.
    CNodePoolAllocator() : m_pool(std::make_shared<CNodePool>()) {}
    // A moved allocator is copied: the list left behind keeps a pool to take new nodes from.
    CNodePoolAllocator(const CNodePoolAllocator&) noexcept = default;
    CNodePoolAllocator(CNodePoolAllocator&& other) noexcept : m_pool(other.m_pool) {}
    CNodePoolAllocator& operator=(const CNodePoolAllocator&) noexcept = default;
    CNodePoolAllocator& operator=(CNodePoolAllocator&& other) noexcept {
        m_pool = other.m_pool;
        return *this;
    }
    template <class U>
    CNodePoolAllocator(const CNodePoolAllocator<U>& other) noexcept : m_pool(other.m_pool) {}

    CNodePoolAllocator select_on_container_copy_construction() const { return {}; }

    T* allocate(std::size_t n) {
        if (n == 1 && Fits()) {
            const std::size_t size = m_pool->GetNodeSize();
            if (size == 0 || size == sizeof(T))
                return static_cast<T*>(m_pool->Allocate(sizeof(T)));
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1 && Fits() && m_pool->GetNodeSize() == sizeof(T))
            m_pool->Free(p);
        else
            ::operator delete(p);
    }

    template <class U> bool operator==(const CNodePoolAllocator<U>& other) const noexcept {
        return m_pool == other.m_pool;
    }

private:
    template <class U> friend class CNodePoolAllocator;

    static constexpr bool Fits() {
        return alignof(T) <= alignof(std::max_align_t) && sizeof(T) >= sizeof(void*);
    }

    std::shared_ptr<CNodePool> m_pool; // never null
};
