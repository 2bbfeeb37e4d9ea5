#include "playback/queue_builder.h"

#include "rtshared/locked_memory.h"
#include "song/musical_time.h"

#include <algorithm>
#include <vector>

void SendInstruments(CTrackList& tracks, HMIDIOUT hmo) {
    for (const auto& track : tracks)
        track->PreparePlay(hmo);
}

void FillPlayFlags(const CTrackList& tracks, PLAYBACKBLOCK& block) {
    for (WORD n = 1; n <= MAX_TRACKS; ++n) {
        const CTrack* t = tracks.GetTrack(n);
        block.fPlay[n].store(t && t->GetPlay() ? 1 : 0, std::memory_order_relaxed);
    }
}

void FillInstrumentFlags(const CTrackList& tracks, PLAYBACKBLOCK& block) {
    for (WORD n = 1; n <= MAX_TRACKS; ++n) {
        const CTrack* t = tracks.GetTrack(n);
        block.bInstrument[n].store(t ? BYTE(t->GetInstrument() & 0xFF) : 0,
                                   std::memory_order_relaxed);
    }
}

void CMetronomeSource::Begin(const CTrackList& tracks, DWORD start, WORD numerator,
                             WORD denominator) {
    m_beat = BeatTicks(numerator, denominator);
    m_limit = tracks.GetMetronomeLimit(numerator, denominator);
    m_done = m_beat == 0 || m_limit == 0;
    if (m_done)
        return;
    // The first beat at or after the start.
    const DWORD beats = start / m_beat + (start % m_beat ? 1 : 0);
    const std::uint64_t first = std::uint64_t(beats) * m_beat;
    m_done = first >= m_limit;
    m_next = DWORD(first);
}

const CMidiEvent* CMetronomeSource::Peek() {
    if (m_done)
        return nullptr;
    m_tick.SetTime(m_next);
    m_tick.ClearPlayChannel();
    return &m_tick;
}

void CMetronomeSource::Advance() {
    if (m_done)
        return;
    if (m_limit - m_next <= m_beat) // the next tick would reach the limit (or wrap)
        m_done = true;
    else
        m_next += m_beat;
}

const CMidiEvent* NextEvent(CTrackList& tracks, DWORD start, CMetronomeSource* metronome) {
    DWORD best = 0xFFFFFFFF;
    CTrack* chosen = nullptr;
    for (const auto& track : tracks) {
        const CMidiEvent* e = track->SkipTo(start);
        if (e && e->GetTime() < best) {
            best = e->GetTime();
            chosen = track.get();
        }
    }
    // The metronome track sits last in the list: on a tie every real track goes first.
    if (metronome) {
        const CMidiEvent* tick = metronome->Peek();
        if (tick && (!chosen || tick->GetTime() < best)) {
            metronome->Advance();
            return tick;
        }
    }
    // An event at the very last tick still plays (only "no event at all" yields null).
    if (!chosen)
        return nullptr;
    return chosen->TakeNext();
}

QUEUEREC MakeQueueRecord(const CMidiEvent& e, DWORD delta) {
    BYTE status = e.GetStatus();
    if (!e.HasNoPlayChannel() && (status & 0xF0) != 0xF0)
        status = BYTE((status & 0xF0) | ((e.GetPlayChannel() - 1) & 0x0F));
    QUEUEREC r{};
    r.dwDelta = delta;
    r.dwMessage = MakeShortMsg(status, e.GetData1(), e.GetData2());
    r.wTrack = e.GetTrack();
    return r;
}

void CQueueBuilder::Begin(CTrackList* tracks, DWORD start, WORD numerator, WORD denominator) {
    m_pTracks = tracks;
    m_start = start;
    m_bFirst = TRUE;
    m_bFlushed = TRUE;
    m_bExhausted = tracks == nullptr;
    if (tracks)
        m_metronome.Begin(*tracks, start, numerator, denominator);
}

BOOL CQueueBuilder::QueueEvent(EVENTRING* queue, const CMidiEvent* e) {
    DWORD delta;
    if (!e) {
        if (m_bFlushed)
            return TRUE;
        delta = 0;
        m_bFlushed = TRUE;
    } else {
        delta = e->GetTime() - m_prev.GetTime();
        m_bFlushed = FALSE;
    }
    if (m_bFirst) {
        if (e)
            m_prev = *e;
        m_bFirst = FALSE;
        return TRUE;
    }
    const QUEUEREC record = MakeQueueRecord(m_prev, delta);
    if (e)
        m_prev = *e;
    QueueWrite(queue, record);
    return queue->fFull.load(std::memory_order_relaxed) ? FALSE : TRUE;
}

void CQueueBuilder::FillQueue(EVENTRING* queue) {
    if (!m_pTracks || !queue)
        return;
    // Each QueueEvent writes at most one record; never write over unread ones.
    while (RingSpace(queue) > 0) {
        const CMidiEvent* e = NextEvent(*m_pTracks, m_start, &m_metronome);
        if (!e) {
            QueueEvent(queue, nullptr);
            m_bExhausted = TRUE;
            return;
        }
        if (!QueueEvent(queue, e))
            return;
    }
}

DWORD QueueCapacityFor(const CTrackList& tracks, DWORD start, WORD denominator, WORD tempo) {
    const WORD beat = BeatTicks(0, denominator);
    if (beat == 0 || tempo == 0)
        return QUEUE_CAPACITY;
    // Ticks in QUEUE_AHEAD_MS: ms × tempo × beat / 60000, at least one.
    const std::uint64_t window =
        std::max<std::uint64_t>(1, std::uint64_t(QUEUE_AHEAD_MS) * tempo * beat / 60000u);

    // Every event time from the start on, in order: each track is sorted, so merge them.
    std::vector<DWORD> times;
    for (const auto& track : tracks) {
        const std::size_t before = times.size();
        for (const CMidiEvent& e : track->GetEventList())
            if (e.GetTime() >= start)
                times.push_back(e.GetTime());
        std::inplace_merge(times.begin(), times.begin() + std::ptrdiff_t(before), times.end());
    }
    // The most events in any stretch of `window` ticks.
    std::size_t densest = 0;
    for (std::size_t first = 0, last = 0; last < times.size(); ++last) {
        while (std::uint64_t(times[last]) - times[first] >= window)
            ++first;
        densest = std::max(densest, last - first + 1);
    }
    // The metronome's ticks in such a stretch, and room for one refill's worth of records.
    const std::uint64_t needed = densest + window / beat + 1 + REFILL_EVERY;
    return DWORD(std::clamp<std::uint64_t>(needed, QUEUE_CAPACITY, QUEUE_MAX_CAPACITY));
}
