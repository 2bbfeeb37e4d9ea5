#include "playback/midi_out_wnd.h"

#include "song/musical_time.h"

#include "platform/report.h"
#include "platform/timer.h"
#include "rtshared/locked_memory.h"
#include "ticker/tickerc.h"

#include <algorithm>
#include <string>

CMidiOutWnd::~CMidiOutWnd() {
    // No expiry may outlive the block and the queue.
    KillChain();
    if (m_periodBegun) {
        timeEndPeriod(m_period);
        m_periodBegun = false;
    }
    FreeLockedBlock(m_lpBlock);
    m_lpBlock = nullptr;
    CloseDevice();
    FreeRing(m_lpQueue);
    m_lpQueue = nullptr;
    FreeRing(m_lpLongData);
    m_lpLongData = nullptr;
}

bool CMidiOutWnd::AllocateShared() {
    if (!m_lpQueue)
        m_lpQueue = AllocRing(QUEUE_CAPACITY, sizeof(QUEUEREC));
    if (!m_lpLongData)
        m_lpLongData = AllocRing(LONG_DATA_CAPACITY, 1);
    if (!m_lpBlock)
        m_lpBlock = AllocLockedBlock<PLAYBACKBLOCK>();
    if (!m_lpQueue || !m_lpLongData || !m_lpBlock)
        return false;
    m_lpBlock->hwnd = GetSafeHwnd();
    m_lpBlock->lpQueue = m_lpQueue;
    m_lpBlock->lpLongData = m_lpLongData;
    return true;
}

EngineResult CMidiOutWnd::Create(IPlaybackListener* listener, int device) {
    m_pListener = listener;
    if (!AllocateShared())
        return EngineError::OutOfMemory;
    return OpenDevice(device);
}

bool CMidiOutWnd::CreateWithPort(IPlaybackListener* listener, HMIDIOUT port) {
    m_pListener = listener;
    if (!AllocateShared())
        return false;
    m_hmo = port;
    m_ownsDevice = false;
    return m_hmo != nullptr;
}

void CMidiOutWnd::SetBeep() {
    if (m_lpBlock)
        m_lpBlock->fBeep.store(1, std::memory_order_release);
}

void CMidiOutWnd::ClearBeep() {
    if (m_lpBlock)
        m_lpBlock->fBeep.store(0, std::memory_order_release);
}

void CMidiOutWnd::KillChain() {
    if (!m_lpBlock)
        return;
    m_lpBlock->fStop.store(1, std::memory_order_seq_cst);
    // An expiry that is running may arm its successor before it sees fStop; it publishes the
    // new id before it returns, and timeKillEvent waits for it to return. Kill until the id
    // stays the same across a kill.
    for (;;) {
        const UINT id = m_lpBlock->uTimerId.load(std::memory_order_seq_cst);
        if (id)
            timeKillEvent(id);
        if (m_lpBlock->uTimerId.load(std::memory_order_seq_cst) == id)
            break;
    }
    m_lpBlock->uTimerId.store(0, std::memory_order_relaxed);
    m_bChainArmed = FALSE;
}

namespace {

// The first metronome beat at or after `tick`.
std::uint64_t FirstBeatAt(DWORD tick, WORD beat) {
    return beat ? (std::uint64_t(tick) + beat - 1) / beat * beat : 0;
}

} // namespace

BOOL CMidiOutWnd::StartPlayback(CTrackList& tracks, const PlayRequest& request, WORD numerator,
                                WORD denominator, WORD tempo) {
    const DWORD start = request.start;
    const BOOL beep = request.metronome ? TRUE : FALSE;
    // A recording never loops; a loop plays from a start before its end.
    m_loop = request.recording || start >= request.loop.end ? LoopRange{} : request.loop;
    PlaybackTempo tempoMap = std::move(m_nextTempo);
    m_nextTempo = PlaybackTempo{};
    if (!m_lpBlock || !m_lpQueue)
        return FALSE;
    // The block is written only while no chain is armed.
    KillChain();
    RingReset(m_lpQueue);
    RingReset(m_lpLongData);
    m_bPlaying = FALSE;
    m_start = start;
    m_pTracks = &tracks;
    m_numerator = numerator;
    m_denominator = denominator;
    m_tempo = std::clamp<WORD>(tempo, 1, 300);

    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != MMSYSERR_NOERROR)
        return FALSE;
    UINT period = std::max<UINT>(caps.wPeriodMin, 1);
    period = std::min(period, std::max<UINT>(caps.wPeriodMax, 1));
    if (m_periodBegun) {
        timeEndPeriod(m_period);
        m_periodBegun = false;
    }
    m_period = period;
    if (timeBeginPeriod(period) != MMSYSERR_NOERROR)
        return FALSE;
    m_periodBegun = true;

    PLAYBACKBLOCK& b = *m_lpBlock;
    b.hwnd = GetSafeHwnd();
    b.lpQueue = m_lpQueue;
    b.lpLongData = m_lpLongData;
    b.hmo = m_hmo;
    b.wResolution = WORD(period);
    b.wNumerator = numerator;
    b.wDenominator = denominator;
    b.wTempo.store(m_tempo, std::memory_order_relaxed);
    b.fBeep.store(beep ? 1 : 0, std::memory_order_relaxed);
    FillPlayFlags(tracks, b);
    FillInstrumentFlags(tracks, b);
    b.dwMicroseconds = 0;
    b.dwFirstMicroseconds = tempoMap.firstMicroseconds;
    b.wStartTempo = m_tempo;
    b.dwChain = ++m_chain;
    b.wSent = 0;
    b.fEnding = 0;
    b.wEndChecks = 0;
    b.dwRemainder = 0;
    b.wRemainderTempo = m_tempo;
    b.uTimerId.store(0, std::memory_order_relaxed);
    b.fStop.store(0, std::memory_order_release);

    b.fMore.store(0, std::memory_order_relaxed);
    b.fDry = 0;
    b.fDryPosted = 0;
    b.dwUnderruns.store(0, std::memory_order_relaxed);
    b.dwLongLost.store(0, std::memory_order_relaxed);
    b.dwLongFreed = 0;
    // Twice the look-ahead: the port plays its last messages one look-ahead after their time,
    // and its periods may start a little later than its clock says.
    b.llTailNs = m_hmo ? 2 * std::max<std::int64_t>(0, m_hmo->LookAheadNs()) : 0;
    midiOutTakeLateCount(m_hmo); // counted from this playback on
    b.wError = 0;
    m_deviceError = MMSYSERR_NOERROR;

    m_bPlaying = TRUE;
    m_bFirstBeat = TRUE;
    // The metronome's first beat is the first at or after the start (in a loop, before its
    // end: else the first of the next pass).
    const WORD beat = BeatTicks(numerator, denominator);
    m_nextBeatTick = FirstBeatAt(start, beat);
    m_bLoopBeat = !m_loop.IsEmpty() && m_nextBeatTick >= m_loop.end;
    if (m_bLoopBeat)
        m_nextBeatTick = FirstBeatAt(m_loop.start, beat);
    SendInstruments(tracks, m_hmo);
    const PlaybackTempo* map = tempoMap.Empty() ? nullptr : &tempoMap;
    const WORD fastest = map ? std::max(m_tempo, map->FastestBeatsPerMinute(denominator)) : m_tempo;
    // The builder keeps its own copy; the start's tempo is read from this one below.
    // A playback that ends with the song ends at its end marker.
    const bool endMarker = !request.recording && request.loop.IsEmpty();
    m_builder.Begin(&tracks, start, numerator, denominator, tempoMap, m_loop, endMarker);
    if (tracks.GetCount() > 0) {
        const DWORD from = m_loop.IsEmpty() ? start : std::min(start, m_loop.start);
        FitQueue(QueueCapacityFor(tracks, from, denominator, fastest, endMarker));
        FitLongData(LongDataCapacityFor(tracks, from));
        m_builder.SetLongData(m_lpLongData);
        FillQueue();
    }
    if (map) {
        // The chain starts with the tempo in force at its first record, and with the remainder
        // the map's time of that tick leaves, so every message comes at the map's exact time.
        const DWORD first = m_builder.GetFirstTick();
        b.dwMicroseconds = map->MicrosecondsAt(first);
        b.dwRemainder = map->SixthsAt(first);
    }
    return TRUE;
}

void CMidiOutWnd::FitQueue(DWORD capacity) {
    const DWORD now = m_lpQueue->dwCapacity;
    // Grow for a denser song; give memory back only when far more than needed.
    if (capacity <= now && capacity > now / 4)
        return;
    EVENTRING* ring = AllocRing(capacity, sizeof(QUEUEREC));
    if (!ring)
        return; // the queue in hand still plays the song, refilled more often
    FreeRing(m_lpQueue);
    m_lpQueue = ring;
    m_lpBlock->lpQueue = ring;
}

void CMidiOutWnd::FitLongData(DWORD capacity) {
    const DWORD now = m_lpLongData->dwCapacity;
    if (capacity <= now && capacity > now / 4)
        return;
    EVENTRING* area = AllocRing(capacity, 1);
    if (!area)
        return; // the area in hand still plays the song's messages of up to half its size
    FreeRing(m_lpLongData);
    m_lpLongData = area;
    m_lpBlock->lpLongData = area;
}

void CMidiOutWnd::FillQueue() {
    m_builder.FillQueue(m_lpQueue);
    // Only after the song's last record is published may an empty queue mean its end.
    m_lpBlock->fMore.store(m_builder.IsExhausted() ? 0 : 1, std::memory_order_release);
}

void CMidiOutWnd::StopPlayback() {
    KillChain();
    if (m_lpQueue)
        RingReset(m_lpQueue);
    if (m_lpLongData)
        RingReset(m_lpLongData);
    ResetDevice();
    if (m_periodBegun) {
        timeEndPeriod(m_period);
        m_periodBegun = false;
    }
    const DWORD notQueued = m_builder.GetLongLost();
    m_builder.End();
    m_pTracks = nullptr;
    const BOOL wasPlaying = m_bPlaying;
    m_loop = LoopRange{};
    m_bPlaying = FALSE;
    // Whatever the stopped chain posted before it died is now stale.
    if (m_lpBlock) {
        m_lpBlock->dwChain = ++m_chain;
        // Told once the stop is complete, from the message loop.
        // Late: the queue ran dry, or the port had to play messages after their time.
        const bool underran = m_lpBlock->dwUnderruns.exchange(0, std::memory_order_relaxed) != 0;
        if ((midiOutTakeLateCount(m_hmo) != 0) | underran)
            PostMessage(GetSafeHwnd(), WM_PLAYBACK_LATE, 0, 0);
        const DWORD lost = m_lpBlock->dwLongLost.exchange(0, std::memory_order_relaxed) +
                           (wasPlaying ? notQueued : 0);
        if (lost)
            PostMessage(GetSafeHwnd(), WM_PLAYBACK_LONG_LOST, WPARAM(lost), 0);
    }
}

void CMidiOutWnd::OnRefill() {
    if (m_bPlaying && m_pTracks && m_pTracks->GetCount() > 0)
        FillQueue();
}

void CMidiOutWnd::OnTick() {
    if (!m_bPlaying)
        return;
    // A port that went away while nothing was sent (a note held long) is found on the beat.
    if (m_hmo) {
        if (const UINT err = m_hmo->Check()) {
            OnDeviceLost(err);
            return;
        }
    }
    const WORD measure = MeasureTicks(m_numerator, m_denominator);
    const WORD beat = BeatTicks(m_numerator, m_denominator);
    const std::uint64_t tick = m_nextBeatTick;
    const BOOL loopBeat = m_bLoopBeat;
    m_bDownbeat = measure && tick % measure == 0;
    m_nextBeatTick += beat;
    // The builder's metronome starts again at the loop's start: so does the count here.
    m_bLoopBeat = !m_loop.IsEmpty() && m_nextBeatTick >= m_loop.end;
    if (m_bLoopBeat)
        m_nextBeatTick = FirstBeatAt(m_loop.start, beat);
    if (m_lpBlock && m_lpBlock->fBeep.load(std::memory_order_acquire) && m_pListener)
        m_pListener->Beep();
    if (m_pListener) {
        if (loopBeat)
            m_pListener->LoopBack(DWORD(tick));
        m_pListener->OnBeat(m_bFirstBeat || loopBeat);
    }
    m_bFirstBeat = FALSE;
}

std::int64_t CMidiOutWnd::GetBeatDueNs() const {
    return m_beatDueKnown ? m_beatDueNs : midiOutPortClockNs(m_hmo, timeGetScheduledNs());
}

std::int64_t CMidiOutWnd::GetBeatHeardNs() const {
    if (!m_beatDueKnown)
        return timeGetScheduledNs(); // now, off the timer thread
    const std::int64_t lookAhead = m_hmo ? std::max<std::int64_t>(0, m_hmo->LookAheadNs()) : 0;
    return midiOutProgramClockNs(m_hmo, m_beatDueNs + lookAhead);
}

void CMidiOutWnd::OnStartTimer() {
    // One chain at a time: a second start while one runs changes nothing.
    if (!m_lpBlock || m_bChainArmed)
        return;
    m_lpBlock->fStop.store(0, std::memory_order_seq_cst);
    m_lpBlock->uTimerId.store(0, std::memory_order_seq_cst);
    m_lpBlock->fDueKnown = 0; // the first expiry takes its time from its schedule
    m_bChainArmed = TRUE;
    const UINT id =
        timeSetEventNs(1'000'000, TICKERCALLBACK, reinterpret_cast<DWORD_PTR>(m_lpBlock));
    // The first expiry may already have armed its successor and published that id.
    UINT expected = 0;
    m_lpBlock->uTimerId.compare_exchange_strong(expected, id, std::memory_order_seq_cst);
    if (id == 0)
        OnEnd();
}

void CMidiOutWnd::OnEnd() {
    m_bChainArmed = FALSE;
    if (m_pListener)
        m_pListener->StopTransport();
}

void CMidiOutWnd::OnDeviceLost(UINT err) {
    m_deviceError = err;
    OnEnd();
    // After the stop, so the status no longer says the song plays while the box shows.
    ReportMidiError(err);
}

void CMidiOutWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages of a stopped chain are dropped (the start message carries no chain number).
    const bool current = m_lpBlock && wParam == WPARAM(m_lpBlock->dwChain);
    switch (message) {
    case WM_PLAYBACK_REFILL:
        if (current)
            OnRefill();
        break;
    case WM_PLAYBACK_BEAT:
        if (current) {
            m_beatDueNs = std::int64_t(lParam);
            m_beatDueKnown = true;
            OnTick();
            m_beatDueKnown = false;
        }
        break;
    case WM_PLAYBACK_START:
        OnStartTimer();
        break;
    case WM_PLAYBACK_END:
        if (current) {
            if (lParam)
                OnDeviceLost(UINT(lParam));
            else
                OnEnd();
        }
        break;
    case WM_PLAYBACK_LATE:
        ReportError("Playback fell behind: some notes were late.");
        break;
    case WM_PLAYBACK_LONG_LOST:
        ReportError(wParam == 1 ? std::string("A SysEx message of the song was not sent (too long "
                                              "for the output device, or it was busy).")
                                : std::to_string(wParam) +
                                      " SysEx messages of the song were not sent (too long for "
                                      "the output device, or it was busy).");
        break;
    default:
        break;
    }
}
