// The mailbox is a bounded multi-producer queue in the style of D. Vyukov's: each cell carries a
// sequence number, a producer claims a position with one compare-and-swap on the enqueue index,
// copies its message and publishes it with one release store of the cell's sequence. Messages
// from one producer therefore come out in the order it posted them. An eventfd counts posts so
// the draining thread can sleep in poll() or a socket notifier.
#include "platform/messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

struct Cell {
    std::atomic<std::size_t> seq;
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class CMailbox {
public:
    CMailbox() {
        for (std::size_t i = 0; i < kMailboxCapacity; ++i)
            m_cells[i].seq.store(i, std::memory_order_relaxed);
        m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~CMailbox() {
        if (m_fd >= 0)
            close(m_fd);
    }

    bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        std::size_t pos = m_enqueue.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &m_cells[pos & kMask];
            const std::size_t seq = cell->seq.load(std::memory_order_acquire);
            const std::intptr_t diff = std::intptr_t(seq) - std::intptr_t(pos);
            if (diff == 0) {
                if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = m_enqueue.load(std::memory_order_relaxed);
            }
        }
        cell->hwnd = hwnd;
        cell->message = message;
        cell->wParam = wParam;
        cell->lParam = lParam;
        cell->seq.store(pos + 1, std::memory_order_release);
        // Never blocks: the fd is non-blocking and its counter cannot realistically overflow.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
        return true;
    }

    // Single consumer. Takes the oldest message if it was posted before `limit` was read.
    bool Pop(std::size_t limit, Cell& out) {
        if (m_dequeue >= limit)
            return false;
        Cell& cell = m_cells[m_dequeue & kMask];
        if (cell.seq.load(std::memory_order_acquire) != m_dequeue + 1)
            return false; // claimed but not yet published; its post will signal the fd again
        out.hwnd = cell.hwnd;
        out.message = cell.message;
        out.wParam = cell.wParam;
        out.lParam = cell.lParam;
        cell.seq.store(m_dequeue + kMailboxCapacity, std::memory_order_release);
        ++m_dequeue;
        return true;
    }

    std::size_t EnqueuePosition() const { return m_enqueue.load(std::memory_order_acquire); }

    void DrainFd() {
        std::uint64_t count;
        while (read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }

    int Fd() const { return m_fd; }

private:
    static constexpr std::size_t kMask = kMailboxCapacity - 1;
    static_assert((kMailboxCapacity & kMask) == 0, "capacity must be a power of two");

    Cell m_cells[kMailboxCapacity];
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::size_t m_dequeue = 0;
    int m_fd = -1;
};

// Never destroyed: the timer thread may still post while the program exits.
CMailbox& Mailbox() {
    static CMailbox* mailbox = new CMailbox;
    return *mailbox;
}

// Targets by handle. Handles count up from 1 and are never reused during a run. The table is
// never destroyed, so a target that outlives the other statics can still unregister.
struct Targets {
    std::mutex lock;
    std::unordered_map<HWND, CMessageTarget*> byHandle;
};
Targets& T() {
    static Targets* targets = new Targets;
    return *targets;
}
std::atomic<HWND> g_lastHandle{0};

} // namespace

CMessageTarget::CMessageTarget() {
    Mailbox(); // created before any handle exists, so PostMessage never constructs it
    std::lock_guard lock(T().lock);
    m_hwnd = g_lastHandle.load(std::memory_order_relaxed) + 1;
    T().byHandle.emplace(m_hwnd, this);
    g_lastHandle.store(m_hwnd, std::memory_order_release);
}

CMessageTarget::~CMessageTarget() {
    std::lock_guard lock(T().lock);
    T().byHandle.erase(m_hwnd);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0 || hwnd > g_lastHandle.load(std::memory_order_acquire))
        return FALSE;
    return Mailbox().Post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

int GetMessageWakeFd() {
    return Mailbox().Fd();
}

int DispatchPostedMessages() {
    CMailbox& box = Mailbox();
    box.DrainFd();
    // Only what was waiting now: a handler that posts to itself is served on the next round
    // (its post keeps the fd readable), so this always returns.
    const std::size_t limit = box.EnqueuePosition();
    int delivered = 0;
    Cell msg{};
    while (box.Pop(limit, msg)) {
        CMessageTarget* target = nullptr;
        {
            std::lock_guard lock(T().lock);
            auto it = T().byHandle.find(msg.hwnd);
            if (it != T().byHandle.end())
                target = it->second;
        }
        if (!target)
            continue; // its target is gone: dropped
        target->OnMessage(msg.message, msg.wParam, msg.lParam);
        ++delivered;
    }
    return delivered;
}

int WaitAndDispatchMessages(int timeoutMs) {
    pollfd pfd{Mailbox().Fd(), POLLIN, 0};
    int r;
    do {
        r = poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return 0;
    return DispatchPostedMessages();
}
