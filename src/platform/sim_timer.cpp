/*
 * Keeps pending one-shot expiries in an unsorted vector under one mutex and fires them on the
 * caller's thread as the test advances virtual time. PopDue scans for the earliest due entry,
 * breaking ties by an arming counter, removes it and moves the clock to its deadline. Fire then
 * runs the callback with the lock released, so the callback may arm or kill timers, and m_running
 * lets KillEvent recognise the expiry under way.
 */
#include "platform/sim_timer.h"

#include <algorithm>

CSimTimerService::CSimTimerService(std::int64_t startNs, int capacity)
    : m_clock(startNs), m_capacity(std::size_t(capacity > 0 ? capacity : 1)) {
    m_pending.reserve(m_capacity);
}

UINT CSimTimerService::SetEvent(std::int64_t delayNs, LPTIMECALLBACK callback, DWORD_PTR user) {
    std::lock_guard lock(m_lock);
    if (!callback || delayNs < 0 || m_pending.size() >= m_capacity)
        return 0;
    // Ids wrap past zero back to 1, so 0 stays the failure answer.
    const UINT id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    // Inside a callback the clock shows the expiry's scheduled time, so chains do not drift.
    m_pending.push_back(Entry{id, m_clock.NowNs() + delayNs, m_order++, callback, user});
    return id;
}

UINT CSimTimerService::KillEvent(UINT timerId) {
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [timerId](const Entry& e) { return e.id == timerId; });
    if (it == m_pending.end())
        return timerId != 0 && timerId == m_running ? TIMERR_NOERROR : TIMERR_NOCANDO;
    m_pending.erase(it);
    return TIMERR_NOERROR;
}

bool CSimTimerService::PopDue(std::int64_t limitNs, Entry& out) {
    std::lock_guard lock(m_lock);
    auto best = m_pending.end();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->deadlineNs > limitNs)
            continue;
        if (best == m_pending.end() || it->deadlineNs < best->deadlineNs ||
            (it->deadlineNs == best->deadlineNs && it->order < best->order))
            best = it;
    }
    if (best == m_pending.end())
        return false;
    out = *best;
    m_pending.erase(best);
    // An expiry armed with a time already past fires now, as on the real timer thread.
    m_clock.Set(std::max(m_clock.NowNs(), out.deadlineNs));
    return true;
}

void CSimTimerService::Fire(const Entry& e) {
    {
        std::lock_guard lock(m_lock);
        m_running = e.id;
    }
    e.callback(e.id, 0, e.user, 0, 0);
    std::lock_guard lock(m_lock);
    m_running = 0;
    ++m_fired;
}

int CSimTimerService::RunUntil(std::int64_t timeNs) {
    int fired = 0;
    Entry e{};
    while (PopDue(timeNs, e)) {
        Fire(e);
        ++fired;
    }
    std::lock_guard lock(m_lock);
    if (timeNs > m_clock.NowNs())
        m_clock.Set(timeNs);
    return fired;
}

bool CSimTimerService::RunUntilIdle(std::int64_t limitNs) {
    // The limit is relative: with the clock at 5 s and limitNs 1 s, expiries up to 6 s fire,
    // including ones armed by callbacks during the run.
    const std::int64_t end = NowNs() + limitNs;
    Entry e{};
    while (PopDue(end, e))
        Fire(e);
    return Pending() == 0;
}

int CSimTimerService::Pending() const {
    std::lock_guard lock(m_lock);
    return int(m_pending.size());
}

std::int64_t CSimTimerService::NextDeadlineNs() const {
    std::lock_guard lock(m_lock);
    std::int64_t next = -1;
    for (const Entry& e : m_pending)
        if (next < 0 || e.deadlineNs < next)
            next = e.deadlineNs;
    return next;
}
