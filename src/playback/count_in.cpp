#include "playback/count_in.h"

#include "platform/timer.h"

namespace {

// Timer thread: posts the beat (or the end) and arms the next expiry, measured from this one's
// due time so the beats do not drift. Only PostMessage and timeSetEventNs here.
void CountInCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* b = reinterpret_cast<CCountIn::Block*>(user);
    if (b->stop.load(std::memory_order_seq_cst))
        return;
    const int beat = b->next.fetch_add(1, std::memory_order_relaxed);
    const LPARAM chain = LPARAM(b->chain.load(std::memory_order_relaxed));
    if (beat >= b->beats) {
        PostMessage(b->hwnd, WM_COUNTIN_DONE, 0, chain);
        return;
    }
    PostMessage(b->hwnd, WM_COUNTIN_BEAT, WPARAM(beat), chain);
    b->timerId.store(timeSetEventNs(b->beatNs, &CountInCallback, user), std::memory_order_seq_cst);
}

} // namespace

CCountIn::~CCountIn() {
    Cancel();
}

void CCountIn::SetHandlers(std::function<void(int)> onBeat, std::function<void()> onDone) {
    m_onBeat = std::move(onBeat);
    m_onDone = std::move(onDone);
}

BOOL CCountIn::Start(int beats, std::int64_t beatNs) {
    Cancel();
    if (beats <= 0 || beatNs <= 0)
        return FALSE;
    m_block.hwnd = GetSafeHwnd();
    m_block.beats = beats;
    m_block.beatNs = beatNs;
    m_block.next.store(0, std::memory_order_relaxed);
    m_block.chain.store(++m_chain, std::memory_order_relaxed);
    m_block.stop.store(false, std::memory_order_seq_cst);
    const UINT id =
        timeSetEventNs(1'000'000, &CountInCallback, reinterpret_cast<DWORD_PTR>(&m_block));
    // The first expiry may already have armed its successor and published that id.
    UINT expected = 0;
    m_block.timerId.compare_exchange_strong(expected, id, std::memory_order_seq_cst);
    if (id == 0) {
        m_block.stop.store(true, std::memory_order_seq_cst);
        return FALSE;
    }
    m_running = true;
    return TRUE;
}

void CCountIn::Cancel() {
    m_block.stop.store(true, std::memory_order_seq_cst);
    // An expiry that is running may arm its successor before it sees the stop; it publishes
    // the new id before it returns, and timeKillEvent waits for it to return.
    for (;;) {
        const UINT id = m_block.timerId.load(std::memory_order_seq_cst);
        if (id)
            timeKillEvent(id);
        if (m_block.timerId.load(std::memory_order_seq_cst) == id)
            break;
    }
    m_block.timerId.store(0, std::memory_order_relaxed);
    // Whatever it posted before it stopped is stale now.
    m_block.chain.store(++m_chain, std::memory_order_relaxed);
    m_running = false;
}

void CCountIn::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_running || DWORD(lParam) != m_block.chain.load(std::memory_order_relaxed))
        return;
    if (message == WM_COUNTIN_BEAT) {
        if (m_onBeat)
            m_onBeat(int(wParam));
    } else if (message == WM_COUNTIN_DONE) {
        m_running = false;
        if (m_onDone)
            m_onDone();
    }
}
