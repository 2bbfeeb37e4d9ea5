#include "song/node_pool.h"

void* CNodePool::Allocate(std::size_t size) {
    // A node's size is a multiple of its alignment, and blocks start at the heap's alignment:
    // nodes side by side stay aligned.
    if (m_nodeSize == 0)
        m_nodeSize = size;
    if (m_free) {
        FreeNode* node = m_free;
        m_free = node->next;
        ++m_live;
        return node;
    }
    if (m_next == m_limit)
        AddBlock();
    void* node = m_next;
    m_next += m_nodeSize;
    ++m_live;
    return node;
}

void CNodePool::Free(void* node) noexcept {
    auto* free = static_cast<FreeNode*>(node);
    free->next = m_free;
    m_free = free;
    if (--m_live == 0) {
        // The list is empty: its memory goes back, and it starts small again.
        m_blocks.clear();
        m_free = nullptr;
        m_next = m_limit = nullptr;
        m_blockNodes = kFirstBlockNodes;
    }
}

void CNodePool::AddBlock() {
    const std::size_t bytes = m_blockNodes * m_nodeSize;
    m_blocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[bytes]));
    m_next = m_blocks.back().get();
    m_limit = m_next + bytes;
    if (m_blockNodes < kLargestBlockNodes)
        m_blockNodes *= 2;
}
