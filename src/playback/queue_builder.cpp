#include "playback/queue_builder.h"

#include "rtshared/locked_memory.h"
#include "song/musical_time.h"

#include <algorithm>
#include <vector>

namespace {

// The program change that sets a track's instrument, or 0 when it has no instrument or no
// channel (it then plays whatever its own program changes choose).
DWORD InstrumentMessage(const CTrack& track) {
    const BYTE channel = track.GetChannel();
    const WORD instrument = track.GetInstrument();
    if (channel == NO_CHANNEL || instrument == 0)
        return 0;
    return MakeShortMsg(BYTE(0xC0 | ((channel - 1) & 0x0F)), BYTE((instrument - 1) & 0x7F));
}

} // namespace

void SendInstruments(const CTrackList& tracks, HMIDIOUT hmo) {
    for (const auto& track : tracks)
        if (const DWORD message = InstrumentMessage(*track))
            midiOutShortMsg(hmo, message);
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
                             WORD denominator, DWORD atLeast) {
    m_beat = BeatTicks(numerator, denominator);
    m_limit = std::max(tracks.GetMetronomeLimit(numerator, denominator), atLeast);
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

void CEndMarkerSource::Begin(const CTrackList& tracks, DWORD start) {
    const CTrack* latest = tracks.FindLatestTrack();
    m_armed = latest != nullptr;
    m_done = true;
    if (!latest)
        return;
    m_marker.SetTime(tracks.GetEndTime() + 1);
    m_marker.SetTrack(BYTE(latest->GetNumber()));
    m_done = m_marker.GetTime() < start;
}

const CMidiEvent* NextEvent(std::vector<CTrackCursor>& cursors, DWORD start,
                            CMetronomeSource* metronome, BYTE* channel,
                            CEndMarkerSource* endMarker) {
    DWORD best = 0xFFFFFFFF;
    CTrackCursor* chosen = nullptr;
    for (CTrackCursor& cursor : cursors) {
        const CMidiEvent* e = cursor.SkipTo(start);
        if (e && e->GetTime() < best) {
            best = e->GetTime();
            chosen = &cursor;
        }
    }
    if (channel)
        *channel = NO_CHANNEL;
    // The marker lies after every track's last event.
    if (const CMidiEvent* marker = endMarker ? endMarker->Peek() : nullptr;
        marker && !chosen &&
        !(metronome && metronome->Peek() && metronome->Peek()->GetTime() < marker->GetTime())) {
        endMarker->Advance();
        return marker;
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
    if (channel)
        *channel = chosen->GetChannel();
    return chosen->TakeNext();
}

QUEUEREC MakeQueueRecord(const CMidiEvent& e, DWORD delta, BYTE channel) {
    BYTE status = e.GetStatus();
    if (channel != NO_CHANNEL && (status & 0xF0) != 0xF0)
        status = BYTE((status & 0xF0) | ((channel - 1) & 0x0F));
    QUEUEREC r{};
    r.dwDelta = delta;
    r.dwMessage = MakeShortMsg(status, e.GetData1(), e.GetData2());
    r.wTrack = e.GetTrack();
    return r;
}

void LongMessageBytes(const CMidiEvent& e, std::vector<BYTE>& out) {
    out.clear();
    if (!e.IsSysEx())
        return;
    const std::span<const BYTE> bytes = e.GetBytes();
    if (e.GetStatus() == 0xF0) {
        out.reserve(bytes.size() + 1);
        out.push_back(0xF0);
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool IsOneShortMessage(std::span<const BYTE> bytes) {
    if (bytes.empty())
        return false;
    const BYTE status = bytes[0];
    // Not a status byte, the start or end of a system-exclusive message, or a system message
    // of no defined length.
    if (status < 0x80 || status == 0xF0 || status == 0xF7 || status == 0xF4 || status == 0xF5)
        return false;
    if (bytes.size() != std::size_t(1 + DataByteCount(status)))
        return false;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}

bool IsResetMessage(std::span<const BYTE> b) {
    const std::size_t n = b.size();
    if (n < 6 || b[0] != 0xF0 || b[n - 1] != 0xF7)
        return false;
    if (n == 6 && b[1] == 0x7E && b[3] == 0x09 && (b[4] == 0x01 || b[4] == 0x03))
        return true; // General MIDI (or GM2) system on
    if (n == 11 && b[1] == 0x41 && b[3] == 0x42 && b[4] == 0x12 && b[5] == 0x40 && b[6] == 0x00 &&
        b[7] == 0x7F && b[8] == 0x00)
        return true; // GS reset
    return n == 9 && b[1] == 0x43 && (b[2] & 0xF0) == 0x10 && b[3] == 0x4C && b[4] == 0x00 &&
           b[5] == 0x00 && (b[6] == 0x7E || b[6] == 0x7F) && b[7] == 0x00; // XG
}

DWORD LongDataCapacityFor(const CTrackList& tracks, DWORD start) {
    std::uint64_t total = 0;
    std::uint64_t longest = 0;
    for (const auto& track : tracks)
        for (const CMidiEvent& e : track->GetEventList())
            if (e.GetTime() >= start && e.IsSysEx()) {
                const std::uint64_t size = e.GetBytes().size() + 1;
                total += size;
                longest = std::max(longest, size);
            }
    const std::uint64_t needed = std::max(total, 2 * longest);
    return DWORD(std::clamp<std::uint64_t>(needed, LONG_DATA_CAPACITY, LONG_DATA_MAX_CAPACITY));
}

PlaybackTempo PlaybackTempo::FromMap(const CTempoMap& map) {
    PlaybackTempo t;
    const auto& changes = map.GetChanges();
    if (changes.empty())
        return t;
    t.firstMicroseconds = changes.front().microseconds;
    t.changes.reserve(changes.size());
    for (const CTempoMap::Change& c : changes) {
        if (!t.changes.empty() && t.changes.back().tick == c.tick)
            t.changes.back() = c; // the last of a tick holds
        else
            t.changes.push_back(c);
    }
    return t;
}

DWORD PlaybackTempo::MicrosecondsAt(DWORD tick) const {
    DWORD us = firstMicroseconds;
    for (const CTempoMap::Change& c : changes) {
        if (c.tick > tick)
            break;
        us = c.microseconds;
    }
    return us;
}

DWORD PlaybackTempo::SixthsAt(DWORD tick) const {
    // Sum of (ticks of each stretch) × microseconds × 25, modulo 6.
    std::uint64_t sum = 0;
    DWORD from = 0;
    DWORD us = firstMicroseconds;
    for (const CTempoMap::Change& c : changes) {
        if (c.tick > tick)
            break;
        sum = (sum + std::uint64_t(c.tick - from) % 6 * (std::uint64_t(us) * 25 % 6)) % 6;
        from = c.tick;
        us = c.microseconds;
    }
    sum = (sum + std::uint64_t(tick - from) % 6 * (std::uint64_t(us) * 25 % 6)) % 6;
    return DWORD(sum);
}

WORD PlaybackTempo::FastestBeatsPerMinute(WORD denominator) const {
    DWORD fastest = firstMicroseconds;
    for (const CTempoMap::Change& c : changes)
        fastest = std::min(fastest, c.microseconds);
    return MicrosecondsToBeatsPerMinute(fastest, denominator);
}

void CQueueBuilder::Begin(CTrackList* tracks, DWORD start, WORD numerator, WORD denominator,
                          PlaybackTempo tempo, LoopRange loop, bool endMarker) {
    m_pTracks = tracks;
    m_cursors.clear();
    if (tracks)
        m_cursors = MakeCursors(*tracks);
    m_start = start;
    m_numerator = numerator;
    m_denominator = denominator;
    m_bFirst = TRUE;
    m_bFlushed = TRUE;
    m_bExhausted = tracks == nullptr;
    m_firstTick = start;
    m_tempo = std::move(tempo);
    m_nextTempo = 0;
    m_prevBytes.clear();
    m_pending.clear();
    m_longLost = 0;
    m_loop = start < loop.end ? loop : LoopRange{};
    m_offset = 0;
    m_passes = 0;
    m_passRecords = 0;
    m_seamRecords.clear();
    m_seamNext = 0;
    m_loopStarts.clear();
    m_endMarker.Clear();
    if (tracks) {
        DWORD ticksTo = m_loop.end;
        if (endMarker) {
            m_endMarker.Begin(*tracks, start);
            // The metronome ticks on to the marker's end when that is later than usual.
            if (m_endMarker.IsArmed())
                ticksTo = std::max(ticksTo, m_endMarker.GetTick() + 1);
        }
        m_metronome.Begin(*tracks, start, numerator, denominator, ticksTo);
        m_seam.Prepare(*tracks, m_loop);
    }
}

BOOL CQueueBuilder::QueueEvent(EVENTRING* queue, const CMidiEvent* e, BYTE channel) {
    if (!e)
        return QueueRecord(queue, nullptr, 0);
    const std::uint64_t time = m_offset + e->GetTime();
    if (!e->IsSysEx()) {
        const QUEUEREC record = MakeQueueRecord(*e, 0, channel);
        if (!m_loop.IsEmpty())
            m_seam.Queued(record);
        ++m_passRecords;
        return QueueRecord(queue, &record, time);
    }
    std::vector<BYTE> bytes;
    LongMessageBytes(*e, bytes);
    if (bytes.empty())
        return TRUE; // nothing to send
    QUEUEREC record{};
    record.wTrack = e->GetTrack();
    if (IsOneShortMessage(bytes)) {
        // An escape holding one short message (a real-time message, say): sent as it stands.
        record.dwMessage = MakeShortMsg(bytes[0], bytes.size() > 1 ? bytes[1] : 0,
                                        bytes.size() > 2 ? bytes[2] : 0);
        ++m_passRecords;
        return QueueRecord(queue, &record, time);
    }
    // Only a message of up to half the area is sure to find room in it.
    if (!m_longData || bytes.size() > m_longData->dwCapacity / 2) {
        ++m_longLost;
        return TRUE;
    }
    record.wTrack = QUEUE_LONG_TRACK;
    record.dwMessage = DWORD(bytes.size());
    ++m_passRecords;
    if (IsResetMessage(bytes) && m_pTracks) {
        // A reset takes the programs back to their defaults: the tracks with an instrument,
        // whose own program changes are not played, get theirs again right after it.
        for (const auto& track : *m_pTracks) {
            QUEUEREC program{};
            program.dwMessage = InstrumentMessage(*track);
            program.wTrack = QUEUE_INSTRUMENT_TRACK;
            if (program.dwMessage)
                m_pending.push_back(program);
        }
        m_pendingTime = time;
    }
    return QueueRecord(queue, &record, time, bytes);
}

bool CQueueBuilder::PrevFits() const {
    if (m_bFirst || m_bFlushed || m_prev.wTrack != QUEUE_LONG_TRACK)
        return true;
    return LongDataFits(m_longData, DWORD(m_prevBytes.size()));
}

BOOL CQueueBuilder::QueueRecord(EVENTRING* queue, const QUEUEREC* next, std::uint64_t time,
                                std::span<const BYTE> bytes) {
    DWORD delta;
    if (!next) {
        if (m_bFlushed)
            return TRUE;
        delta = 0;
        m_bFlushed = TRUE;
    } else {
        // Successive records are never 2^32 ticks apart: the metronome ticks every beat.
        delta = DWORD(time - m_prevTime);
        m_bFlushed = FALSE;
    }
    if (m_bFirst) {
        if (next) {
            m_prev = *next;
            m_prevBytes.assign(bytes.begin(), bytes.end());
            m_prevTime = time;
            m_firstTick = DWORD(time - m_offset);
        }
        m_bFirst = FALSE;
        return TRUE;
    }
    QUEUEREC record = m_prev;
    record.dwDelta = delta;
    // A long message's bytes go into the area before its record is published. FillQueue has
    // made sure of the room; should there be none, the record stays in its place but sends
    // nothing.
    if (record.wTrack == QUEUE_LONG_TRACK &&
        !LongDataWrite(m_longData, m_prevBytes.data(), DWORD(m_prevBytes.size()))) {
        record.dwMessage = 0;
        ++m_longLost;
    }
    if (next) {
        m_prev = *next;
        m_prevBytes.assign(bytes.begin(), bytes.end());
        m_prevTime = time;
    }
    QueueWrite(queue, record);
    return queue->fFull.load(std::memory_order_relaxed) ? FALSE : TRUE;
}

bool CQueueBuilder::PeekNextTime(DWORD* time) {
    bool found = false;
    DWORD best = 0;
    for (CTrackCursor& cursor : m_cursors) {
        const CMidiEvent* e = cursor.SkipTo(m_start);
        if (e && (!found || e->GetTime() < best)) {
            best = e->GetTime();
            found = true;
        }
    }
    if (const CMidiEvent* marker = m_endMarker.Peek();
        marker && (!found || marker->GetTime() < best)) {
        best = marker->GetTime();
        found = true;
    }
    if (const CMidiEvent* tick = m_metronome.Peek(); tick && (!found || tick->GetTime() < best)) {
        best = tick->GetTime();
        found = true;
    }
    *time = best;
    return found;
}

bool CQueueBuilder::GoRound() {
    // A pass from the loop's start that found nothing: neither will any later one.
    if (m_passes > 0 && m_passRecords == 0)
        return false;
    m_seamRecords.clear();
    m_seamNext = 0;
    m_seam.TakeSeam(&m_seamRecords);
    if (!m_tempo.Empty()) {
        QUEUEREC record{};
        record.dwMessage = m_tempo.MicrosecondsAt(m_loop.start) & 0xFFFFFF;
        record.wTrack = QUEUE_TEMPO_TRACK;
        m_seamRecords.push_back(record);
    }
    // The loop's end in this pass is its start in the next.
    m_seamTime = m_offset + m_loop.end;
    m_offset += m_loop.Length();
    ++m_passes;
    m_passRecords = 0;
    m_start = m_loop.start;
    if (m_loopStarts.size() != m_cursors.size()) {
        m_loopStarts.clear();
        for (CTrackCursor& cursor : m_cursors) {
            cursor.Seek(m_loop.start);
            m_loopStarts.push_back(cursor.GetPosition());
        }
    } else {
        for (std::size_t i = 0; i < m_cursors.size(); ++i)
            m_cursors[i].SetPosition(m_loopStarts[i]);
    }
    m_metronome.Begin(*m_pTracks, m_loop.start, m_numerator, m_denominator, m_loop.end);
    // The changes after the loop's start come again; the one in force there is in the seam.
    m_nextTempo = std::size_t(
        std::upper_bound(m_tempo.changes.begin(), m_tempo.changes.end(), m_loop.start,
                         [](DWORD t, const CTempoMap::Change& c) { return t < c.tick; }) -
        m_tempo.changes.begin());
    return true;
}

void CQueueBuilder::FillQueue(EVENTRING* queue) {
    if (!m_pTracks || !queue)
        return;
    const bool looping = !m_loop.IsEmpty();
    // Each QueueEvent writes at most one record; never write over unread ones. A long message
    // waits for room in its area as a record waits for room in the queue.
    while (RingSpace(queue) > 0 && PrevFits()) {
        // The instruments that follow a reset come right after it.
        if (!m_pending.empty()) {
            const QUEUEREC record = m_pending.front();
            m_pending.erase(m_pending.begin());
            if (!QueueRecord(queue, &record, m_pendingTime))
                return;
            continue;
        }
        // The seam's records come before the next pass's first events.
        if (m_seamNext < m_seamRecords.size()) {
            const QUEUEREC record = m_seamRecords[m_seamNext++];
            if (!QueueRecord(queue, &record, m_seamTime))
                return;
            continue;
        }
        DWORD next = 0;
        bool found = false;
        if (looping || m_nextTempo < m_tempo.changes.size()) {
            found = PeekNextTime(&next);
            // A pass ends at the loop's end, whatever lies at or after it.
            if (looping && (!found || next >= m_loop.end)) {
                next = m_loop.end;
                found = true;
            }
        }
        // A tempo change goes before the events of its tick. Changes up to the first record
        // are not queued: the playback starts with the tempo in force there. A change inside
        // the loop is queued even when no event follows it before the loop's end, since it
        // times the way to the seam.
        if (found && m_nextTempo < m_tempo.changes.size()) {
            const CTempoMap::Change& c = m_tempo.changes[m_nextTempo];
            if (c.tick <= next && (!looping || c.tick < m_loop.end)) {
                ++m_nextTempo;
                const std::uint64_t at = m_offset + c.tick;
                if (m_bFirst || at < m_prevTime)
                    continue;
                QUEUEREC record{};
                record.dwMessage = c.microseconds & 0xFFFFFF;
                record.wTrack = QUEUE_TEMPO_TRACK;
                if (!QueueRecord(queue, &record, at))
                    return;
                continue;
            }
        }
        if (looping && next >= m_loop.end) {
            if (GoRound())
                continue;
            QueueEvent(queue, nullptr);
            m_bExhausted = TRUE;
            return;
        }
        BYTE channel = NO_CHANNEL;
        const CMidiEvent* e = NextEvent(m_cursors, m_start, &m_metronome, &channel, &m_endMarker);
        if (!e) {
            QueueEvent(queue, nullptr);
            m_bExhausted = TRUE;
            return;
        }
        if (!QueueEvent(queue, e, channel))
            return;
    }
}

DWORD QueueCapacityFor(const CTrackList& tracks, DWORD start, WORD denominator, WORD tempo,
                       bool endMarker) {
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
    if (endMarker && tracks.GetCount() > 0 && tracks.GetEndTime() + 1 >= start)
        times.push_back(tracks.GetEndTime() + 1);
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
