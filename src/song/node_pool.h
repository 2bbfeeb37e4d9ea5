// Nodes of an event list come from blocks that belong to the list and are named by 32-bit
// indices, not addresses: a node's links take 4 bytes each, a million events take about a
// thousand allocations instead of a million, and no allocator header each. A node never moves
// while the pool lives (blocks are added, never reallocated), so a node's address stays good
// too.
//
// The first block holds 32 nodes, so that a short list stays small; every later block holds
// 1024. Finding an index's node is a subtraction, a shift and a mask: walking a list in its
// order costs little more than following pointers would.
//
// Every node handed out once stays a constructed Node until the pool goes: a freed node is
// chained to the free list through its `next` member and reused first. The owner puts freed
// nodes back into a state that needs no cleanup (the pool destroys them all at the end).
// Lists live on the UI thread (the song model's rule): a pool is not shared between threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using NodeIndex = std::uint32_t;
// "No node": the end of a chain.
constexpr NodeIndex NO_NODE = 0xFFFFFFFFu;

// Where index i lives: block number and the place in the block.
struct NodeSlot {
    std::uint32_t block;
    std::uint32_t offset;
};

class CNodeBlocks {
public:
    static constexpr std::uint32_t kFirstNodes = 32;
    static constexpr std::uint32_t kBlockShift = 10; // 1024 nodes in every later block
    // Indices handed out stay below this, a whole number of blocks clear of NO_NODE and the
    // values next to it, so that a block's last index can never reach them.
    static constexpr NodeIndex kIndexLimit =
        kFirstNodes + ((NO_NODE - 1 - kFirstNodes) >> kBlockShift << kBlockShift);

    static NodeSlot SlotOf(NodeIndex i) {
        if (i < kFirstNodes)
            return {0, i};
        const std::uint32_t k = i - kFirstNodes;
        return {1 + (k >> kBlockShift), k & ((1u << kBlockShift) - 1)};
    }
    // Nodes in block b.
    static std::uint32_t BlockSize(std::uint32_t b) {
        return b == 0 ? kFirstNodes : (1u << kBlockShift);
    }
};

template <class Node> class CNodePool {
public:
    CNodePool() = default;
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;
    ~CNodePool() { DestroyAll(); }

    Node* At(NodeIndex i) const {
        const NodeSlot s = CNodeBlocks::SlotOf(i);
        return m_blocks[s.block].get() + s.offset;
    }

    // A node for the caller to fill: a reused one (still constructed) or, with `fresh` set, raw
    // storage to construct a Node in. Throws std::bad_alloc.
    NodeIndex Allocate(Node*& node, bool& fresh) {
        if (m_free != NO_NODE) {
            const NodeIndex i = m_free;
            node = At(i);
            m_free = node->next;
            fresh = false;
            ++m_live;
            return i;
        }
        if (m_next == m_limit)
            AddBlock();
        node = m_next;
        fresh = true;
        return m_used;
    }
    // Called once a fresh node from Allocate is constructed.
    void Constructed() noexcept {
        ++m_next;
        ++m_used;
        ++m_live;
    }
    // For a writer that constructs fresh nodes one after another, holding its place in locals:
    // the unused rest of the newest block, [next, limit), and the index of `next`. Throws
    // std::bad_alloc.
    struct FreshRun {
        Node* next;
        Node* limit;
        NodeIndex index;
    };
    FreshRun TakeRun() {
        if (m_next == m_limit)
            AddBlock();
        return {m_next, m_limit, m_used};
    }
    // The writer has constructed the nodes of its run up to `next`.
    void EndRun(Node* next) noexcept {
        const auto n = NodeIndex(next - m_next);
        m_next = next;
        m_used += n;
        m_live += n;
    }
    // Takes back a node the owner has reset. False when it was the last live node: then every
    // node is gone and the pool starts small again.
    bool Free(NodeIndex i, Node* node) noexcept {
        node->next = m_free;
        m_free = i;
        if (--m_live > 0)
            return true;
        DestroyAll();
        return false;
    }
    // Every node is gone; the memory goes back.
    void Clear() noexcept { DestroyAll(); }

    std::size_t GetLiveCount() const { return m_live; }

    // Calls f(node) for every node ever handed out, live or free, in index order: a walk
    // through memory in its order, with no links followed. f returns false to stop.
    template <class F> void ForEachNode(F&& f) const {
        NodeIndex left = m_used;
        for (std::uint32_t b = 0; b < m_blocks.size() && left > 0; ++b) {
            const std::uint32_t n = std::min(CNodeBlocks::BlockSize(b), left);
            const Node* block = m_blocks[b].get();
            for (std::uint32_t k = 0; k < n; ++k) {
                if (!f(block[k]))
                    return;
            }
            left -= n;
        }
    }

private:
    struct Release {
        void operator()(Node* p) const noexcept { ::operator delete(p); }
    };

    void AddBlock() {
        // Blocks fill up whole before the next one comes, so m_used is where a block starts.
        if (m_used >= CNodeBlocks::kIndexLimit)
            throw std::bad_alloc();
        const std::uint32_t b = std::uint32_t(m_blocks.size());
        const std::uint32_t n = CNodeBlocks::BlockSize(b);
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.emplace_back(static_cast<Node*>(::operator new(n * sizeof(Node))));
        m_next = m_blocks.back().get();
        m_limit = m_next + n;
    }

    void DestroyAll() noexcept {
        NodeIndex left = m_used;
        for (std::uint32_t b = 0; b < m_blocks.size() && left > 0; ++b) {
            const std::uint32_t n = std::min(CNodeBlocks::BlockSize(b), left);
            Node* block = m_blocks[b].get();
            for (std::uint32_t k = 0; k < n; ++k)
                block[k].~Node();
            left -= n;
        }
        m_blocks.clear();
        m_free = NO_NODE;
        m_next = m_limit = nullptr;
        m_used = 0;
        m_live = 0;
    }

    std::vector<std::unique_ptr<Node, Release>> m_blocks;
    Node* m_next = nullptr; // the unused rest of the newest block
    Node* m_limit = nullptr;
    NodeIndex m_used = 0; // indices handed out so far: [0, m_used) are constructed nodes
    NodeIndex m_free = NO_NODE;
    std::size_t m_live = 0;
};
