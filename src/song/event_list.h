// A time-ordered list of events, owned by value. Positions are bidirectional iterators: they
// stay valid while their event stays in the list (also when the list is moved into another).
// end() stands for "no position".
//
// The events sit in nodes of the list's own pool (song/node_pool.h), linked by 4-byte indices:
// a node takes the event's 16 bytes and 8 bytes of links.
//
// Every edit through the list's own operations raises its revision; code that changes event
// times in place through a position calls Touch() afterwards. Views that keep what they drew
// from a list (the Track View's measure marks) compare revisions to know when to look again.
#pragma once

#include "song/midi_event.h"
#include "song/node_pool.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

class CEventList {
    struct Node {
        CMidiEvent event;
        NodeIndex prev;
        NodeIndex next;
    };
    // The `prev` of a node in the pool's free list: no index ever handed out.
    static constexpr NodeIndex kFreeNode = NO_NODE - 1;
    static_assert(kFreeNode >= CNodeBlocks::kIndexLimit);

    // The pool and the chain's ends, on the heap so that positions survive a move of the list.
    struct Store {
        CNodePool<Node> pool;
        NodeIndex head = NO_NODE;
        NodeIndex tail = NO_NODE;
        Node* tailNode = nullptr;
    };

public:
    template <bool Const> class Position {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = CMidiEvent;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const CMidiEvent*, CMidiEvent*>;
        using reference = std::conditional_t<Const, const CMidiEvent&, CMidiEvent&>;

        Position() = default;
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        Position(const Position<false>& other) // NOLINT: a position converts to a const one
            : m_store(other.m_store), m_node(other.m_node), m_index(other.m_index) {}

        reference operator*() const { return m_node->event; }
        pointer operator->() const { return &m_node->event; }
        Position& operator++() {
            m_index = m_node->next;
            m_node = m_index == NO_NODE ? nullptr : m_store->pool.At(m_index);
            return *this;
        }
        Position operator++(int) {
            Position old = *this;
            ++*this;
            return old;
        }
        // From end() to the last event.
        Position& operator--() {
            m_index = m_node ? m_node->prev : m_store->tail;
            m_node = m_store->pool.At(m_index);
            return *this;
        }
        Position operator--(int) {
            Position old = *this;
            --*this;
            return old;
        }
        bool operator==(const Position& other) const { return m_node == other.m_node; }

    private:
        friend class CEventList;
        template <bool> friend class Position;
        Position(Store* store, Node* node, NodeIndex index)
            : m_store(store), m_node(node), m_index(index) {}

        Store* m_store = nullptr;
        Node* m_node = nullptr; // nullptr: end()
        NodeIndex m_index = NO_NODE;
    };
    using POSITION = Position<false>;
    using CONST_POSITION = Position<true>;

    // Appends events at the tail with its place kept in locals (the file reader's loop): no
    // other edit of the list may come between its construction and its end. Throws
    // std::bad_alloc; what it added before stays in the list.
    class CTailWriter {
    public:
        explicit CTailWriter(CEventList& list)
            : m_store(list.Own()), m_head(m_store.head), m_tail(m_store.tail),
              m_tailNode(m_store.tailNode) {
            list.Touch();
        }
        CTailWriter(const CTailWriter&) = delete;
        CTailWriter& operator=(const CTailWriter&) = delete;
        ~CTailWriter() { Flush(); }

        // Constructs an event from `args` at the tail.
        template <class... Args> void Add(Args&&... args) {
            if (m_next == m_limit) {
                if (m_next)
                    m_store.pool.EndRun(m_next);
                const auto run = m_store.pool.TakeRun();
                m_next = run.next;
                m_limit = run.limit;
                m_index = run.index;
            }
            Node* node = m_next;
            ::new (static_cast<void*>(node))
                Node{CMidiEvent(std::forward<Args>(args)...), m_tail, NO_NODE};
            ++m_next;
            if (m_tailNode)
                m_tailNode->next = m_index;
            else
                m_head = m_index;
            m_tail = m_index++;
            m_tailNode = node;
        }
        // Makes what was added part of the list again.
        void Flush() noexcept {
            if (m_next)
                m_store.pool.EndRun(m_next);
            m_store.head = m_head;
            m_store.tail = m_tail;
            m_store.tailNode = m_tailNode;
        }

    private:
        Store& m_store;
        NodeIndex m_head;
        NodeIndex m_tail;
        Node* m_tailNode;
        Node* m_next = nullptr; // the run of fresh nodes being filled
        Node* m_limit = nullptr;
        NodeIndex m_index = NO_NODE; // the index of m_next
    };

    // Throws std::bad_alloc.
    CEventList() : m_store(std::make_unique<Store>()) {}
    // Throws std::bad_alloc.
    CEventList(const CEventList& other);
    CEventList& operator=(const CEventList& other);
    // The moved-from list is empty; positions of the moved list now belong to this one.
    CEventList(CEventList&&) noexcept = default;
    CEventList& operator=(CEventList&& other) noexcept {
        m_store = std::move(other.m_store);
        Touch();
        other.Touch();
        return *this;
    }

    POSITION begin() { return First(m_store.get()); }
    POSITION end() { return {m_store.get(), nullptr, NO_NODE}; }
    CONST_POSITION begin() const { return First(m_store.get()); }
    CONST_POSITION end() const { return POSITION{m_store.get(), nullptr, NO_NODE}; }

    std::size_t GetCount() const { return m_store ? m_store->pool.GetLiveCount() : 0; }
    bool IsEmpty() const { return GetCount() == 0; }
    CMidiEvent& GetHead() { return m_store->pool.At(m_store->head)->event; }
    CMidiEvent& GetTail() { return m_store->tailNode->event; }
    const CMidiEvent& GetHead() const { return m_store->pool.At(m_store->head)->event; }
    const CMidiEvent& GetTail() const { return m_store->tailNode->event; }

    // Raw list edits; the caller keeps the time order. They throw std::bad_alloc.
    POSITION AddTail(const CMidiEvent& e) {
        Touch();
        return Insert(end(), e);
    }
    POSITION AddTail(CMidiEvent&& e) {
        Touch();
        return Insert(end(), std::move(e));
    }
    POSITION AddHead(const CMidiEvent& e) {
        Touch();
        return Insert(begin(), e);
    }
    POSITION InsertBefore(POSITION pos, const CMidiEvent& e) {
        Touch();
        return Insert(pos, e);
    }
    POSITION InsertAfter(POSITION pos, const CMidiEvent& e) {
        Touch();
        return Insert(std::next(pos), e);
    }
    void RemoveAll() noexcept;

    // Inserts keeping time order, before every event that has the same time.
    POSITION InsertSorted(const CMidiEvent& e);

    // First event whose time is at least t; end() if none. Searches from both ends at once,
    // so the cost follows the nearer end of the list.
    POSITION LowerBound(DWORD t);

    // First note off of the note on's note number at or after `start`; end() if none.
    POSITION FindMatchingNoteOff(const CMidiEvent& noteOn, POSITION start);

    // Unlinks and deletes the event; returns the position that followed it.
    POSITION RemoveEvent(POSITION pos) noexcept;

    // Raised by every edit; equal revisions of one list mean equal content.
    std::uint64_t GetRevision() const { return m_revision; }
    // Records an edit made in place through a position (a changed event time).
    void Touch() { ++m_revision; }

    bool IsTimeOrdered() const;

    // Whether any event satisfies pred, and how many do: questions where the order of the
    // events plays no part, answered by a walk through the pool's memory instead of the chain.
    template <class Pred> bool AnyOf(Pred&& pred) const {
        bool found = false;
        if (m_store) {
            m_store->pool.ForEachNode([&](const Node& n) {
                found = n.prev != kFreeNode && pred(n.event);
                return !found;
            });
        }
        return found;
    }
    template <class Pred> std::size_t CountIf(Pred&& pred) const {
        std::size_t count = 0;
        if (m_store) {
            m_store->pool.ForEachNode([&](const Node& n) {
                count += n.prev != kFreeNode && pred(n.event);
                return true;
            });
        }
        return count;
    }

private:
    static POSITION First(Store* s) {
        if (!s || s->head == NO_NODE)
            return {s, nullptr, NO_NODE};
        return {s, s->pool.At(s->head), s->head};
    }

    // The store, made again after the list was moved from. Throws std::bad_alloc.
    Store& Own() {
        if (!m_store)
            MakeStore();
        return *m_store;
    }
    void MakeStore();

    // Puts e before pos (end(): at the tail).
    template <class E> POSITION Insert(POSITION pos, E&& e) {
        Store& s = Own();
        Node* node;
        bool fresh;
        const NodeIndex i = s.pool.Allocate(node, fresh);
        if (fresh) {
            ::new (static_cast<void*>(node)) Node{CMidiEvent(std::forward<E>(e)), NO_NODE, NO_NODE};
            s.pool.Constructed();
        } else {
            node->event = std::forward<E>(e);
        }
        node->next = pos.m_index;
        if (pos.m_node) {
            node->prev = pos.m_node->prev;
            pos.m_node->prev = i;
            if (node->prev == NO_NODE)
                s.head = i;
            else
                s.pool.At(node->prev)->next = i;
        } else {
            node->prev = s.tail;
            if (s.tailNode)
                s.tailNode->next = i;
            else
                s.head = i;
            s.tail = i;
            s.tailNode = node;
        }
        return {&s, node, i};
    }

    std::unique_ptr<Store> m_store; // null only after the list was moved from
    std::uint64_t m_revision = 0;
};
