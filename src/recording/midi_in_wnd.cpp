#include "recording/midi_in_wnd.h"

#include "listener/listencb.h"
#include "platform/clock.h"
#include "platform/midi_devices.h"
#include "platform/report.h"
#include "platform/timer.h"
#include "rtshared/locked_memory.h"
#include "song/event_list.h"
#include "song/musical_time.h"
#include "song/track_list.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <thread>
#include <utility>

namespace {

INPUTBLOCK* AllocInputBlock() {
    INPUTBLOCK* block = AllocLockedBlock<INPUTBLOCK>();
    if (!block)
        return nullptr;
    block->lpRing = AllocRing(INPUT_RING_CAPACITY, sizeof(INPUTREC));
    if (!block->lpRing) {
        FreeLockedBlock(block);
        return nullptr;
    }
    return block;
}

void FreeInputBlock(INPUTBLOCK* block) {
    if (!block)
        return;
    FreeRing(block->lpRing);
    FreeLockedBlock(block);
}

void ReportInputError(UINT err) {
    char text[80] = {};
    midiInGetErrorText(err, text, sizeof text);
    ReportError(text);
}

} // namespace

CMidiInWnd::CMidiInWnd() = default;

CMidiInWnd::~CMidiInWnd() {
    CloseDevices();
}

EngineResult CMidiInWnd::Create(HWND playbackWnd, HMIDIOUT hmoThru) {
    m_hwndPlayback = playbackWnd;
    m_hmoThru = hmoThru;
    if (midiInGetNumDevs() == 0)
        return {};
    EngineResult result;
    OpenNewDevices(result);
    KeepFirst(result, StartDevices());
    return result;
}

void CMidiInWnd::KeepFirst(EngineResult& first, EngineResult next) {
    // An error outweighs a warning; of two errors the first is told.
    if (!first.HasMessage() || (first.Ok() && !next.Ok()))
        first = std::move(next);
}

EngineResult CMidiInWnd::StartDevices() {
    for (UINT i = 0; i < MAX_INPUT_DEVICES; ++i) {
        if (m_lpBlocks[i] && midiInStart(m_hmi[i]) != MMSYSERR_NOERROR)
            return EngineError::InputStartFailed;
    }
    return {};
}

bool CMidiInWnd::OpenNewDevices(EngineResult& result) {
    // A device that cannot be opened (a busy or vanished port) does not keep the others from
    // being opened and started: they still echo and record.
    bool allOpen = true;
    const UINT n = midiInGetNumDevs();
    for (UINT dev = 0; dev < n; ++dev) {
        MIDIINCAPS caps{};
        if (midiInGetDevCaps(dev, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        const std::string name = caps.szPname;
        if (std::find(std::begin(m_names), std::end(m_names), name) != std::end(m_names))
            continue;
        const auto free = std::find(std::begin(m_lpBlocks), std::end(m_lpBlocks), nullptr);
        if (free == std::end(m_lpBlocks))
            break; // only so many devices are recorded from
        const UINT slot = UINT(free - std::begin(m_lpBlocks));
        if (OpenDevice(slot, dev, result))
            m_names[slot] = name;
        else
            allOpen = false;
    }
    return allOpen;
}

EngineResult CMidiInWnd::RescanDevices() {
    RescanMidiDevices();
    // Devices that went away are closed; the slot takes a new device.
    for (UINT i = 0; i < MAX_INPUT_DEVICES; ++i) {
        if (m_lpBlocks[i] && !FindMidiInDevice(m_names[i]))
            CloseDevice(i);
    }
    EngineResult result;
    OpenNewDevices(result);
    KeepFirst(result, StartDevices());
    return result;
}

bool CMidiInWnd::OpenDevice(UINT i, UINT dev, EngineResult& result) {
    INPUTBLOCK* block = AllocInputBlock();
    if (!block) {
        KeepFirst(result, EngineError::OutOfMemory);
        return false;
    }
    block->hwnd = GetSafeHwnd();
    block->dwDevice = i;
    block->hmoThru.store(m_hmoThru);

    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != MMSYSERR_NOERROR) {
        FreeInputBlock(block);
        return false;
    }
    const UINT period = std::min(std::max<UINT>(caps.wPeriodMin, 1), caps.wPeriodMax);
    if (timeBeginPeriod(period) != MMSYSERR_NOERROR) {
        FreeInputBlock(block);
        return false;
    }
    block->wPeriod = WORD(period);
    block->wMinPeriod = WORD(caps.wPeriodMin);
    block->fRecording.store(0);
    block->fMonitor.store(m_bMonitoring ? 1 : 0);
    block->dwChannel.store(m_thruChannel);

    HMIDIIN hmi = nullptr;
    if (midiInOpen(&hmi, dev, &MIDIINCALLBACK, reinterpret_cast<DWORD_PTR>(block),
                   CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        timeEndPeriod(period);
        FreeInputBlock(block);
        return false;
    }
    m_hmi[i] = hmi;
    m_lpBlocks[i] = block;
    return true;
}

void CMidiInWnd::CloseDevices() {
    bool reported = false;
    for (UINT i = 0; i < MAX_INPUT_DEVICES; ++i) {
        if (m_lpBlocks[i] && midiInStop(m_hmi[i]) != MMSYSERR_NOERROR && !reported) {
            ReportError("MIDI Input Error.");
            reported = true;
        }
    }
    for (UINT i = 0; i < MAX_INPUT_DEVICES; ++i)
        CloseDevice(i);
}

void CMidiInWnd::CloseDevice(UINT i) {
    if (!m_lpBlocks[i])
        return;
    // The block is freed only after the device is closed: until then its callback may run.
    for (UINT err : {midiInStop(m_hmi[i]), midiInReset(m_hmi[i]), midiInClose(m_hmi[i])}) {
        if (err != MMSYSERR_NOERROR)
            ReportInputError(err);
    }
    if (m_lpBlocks[i]->wPeriod)
        timeEndPeriod(m_lpBlocks[i]->wPeriod);
    FreeInputBlock(m_lpBlocks[i]);
    m_lpBlocks[i] = nullptr;
    m_hmi[i] = nullptr;
    m_names[i].clear();
}

UINT CMidiInWnd::GetOpenDeviceCount() const {
    return UINT(std::count_if(std::begin(m_lpBlocks), std::end(m_lpBlocks),
                              [](const INPUTBLOCK* b) { return b != nullptr; }));
}

void CMidiInWnd::DiscardInput() {
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (!block)
            continue;
        INPUTREC rec;
        while (InputRingPeek(block->lpRing, &rec))
            InputRingPop(block->lpRing);
        block->lpRing->fFull.store(0, std::memory_order_relaxed);
    }
}

EngineResult CMidiInWnd::PrepareRecording() {
    EngineResult result;
    // Ports that appeared since the last take are recorded from too; those gone are closed.
    // (A port that cannot be opened is left out: the others still record.)
    if (m_hwndPlayback)
        result = RescanDevices();
    // Told once: a program without MIDI input still records what is played on the on-screen
    // keyboard.
    if (GetOpenDeviceCount() == 0 && !m_bToldNoInput) {
        m_bToldNoInput = true;
        KeepFirst(result, EngineError::NoInputDevice);
    }
    m_bPrepared = true;
    return result;
}

EngineResult CMidiInWnd::StartRecording(WORD /*numerator*/, WORD denominator, WORD tempo,
                                        WORD recordTrack) {
    EngineResult result;
    if (!m_bPrepared)
        result = PrepareRecording();
    m_bPrepared = false;
    PostMessage(m_hwndPlayback, WM_PLAYBACK_START, 0, 0);
    m_take.RemoveAll();
    m_pTake = &m_take;
    m_recordTrackNumber = recordTrack;

    // Restart the devices so their time stamps count from now, before anything is stored:
    // a message stored earlier would carry a stamp of the old clock. A device that does not
    // start is told of rather than one that did not stop: it is the one that records nothing.
    bool stopFailed = false;
    for (UINT i = 0; i < MAX_INPUT_DEVICES; ++i) {
        if (m_lpBlocks[i] && midiInStop(m_hmi[i]) != MMSYSERR_NOERROR)
            stopFailed = true;
    }
    m_startNs = GetTimerService().Clock().NowNs();
    EngineResult started = StartDevices();
    if (started.Ok() && stopFailed)
        started = EngineError::InputStopFailed;
    if (!started.Ok() && result.Ok())
        result = std::move(started);
    m_dwStartTicks = GetTickCount();
    // An output that places messages in time is heard that much after the playback's clock:
    // what is played along with it is that much late, and is moved back by it.
    m_heardLateNs = m_hmoThru ? std::max<std::int64_t>(0, m_hmoThru->LookAheadNs()) : 0;
    m_startPortNs = midiOutPortClockNs(m_hmoThru, m_startNs);
    if (m_nextMap)
        m_clock.Start(denominator, tempo, *m_nextMap, m_nextStartTick);
    else
        m_clock.Start(denominator, tempo);
    m_nextMap.reset();
    DiscardInput();
    m_bRecording = true;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (block)
            block->fRecording.store(1, std::memory_order_release);
    }
    return result;
}

void CMidiInWnd::StopRecording() {
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (block)
            block->fRecording.store(0, std::memory_order_release);
    }
    // What was played before the stop is part of the take, even if its WM_USER is still
    // waiting in the mailbox.
    if (m_bRecording)
        OnInput();
    bool lost = false;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (block && block->lpRing->fFull.exchange(0, std::memory_order_relaxed))
            lost = true;
    }
    m_bRecording = false;
    m_pTake = nullptr;
    if (lost)
        ReportError("Some MIDI input was lost: the input buffer was full.");
}

DWORD CMidiInWnd::GetRecordingTime() const {
    // As the devices stamp their input: whole milliseconds of the timer service's clock since
    // their start.
    const std::int64_t ms = (GetTimerService().Clock().NowNs() - m_startNs) / 1000000;
    return DWORD(ms < 0 ? 0 : ms);
}

std::int64_t CMidiInWnd::TakeNs(std::int64_t timeNs) const {
    return midiOutPortClockNs(m_hmoThru, timeNs) - m_startPortNs;
}

void CMidiInWnd::AddRecordedEvent(const INPUTREC& rec) {
    if (!m_pTake)
        return;
    const std::int64_t ns =
        TakeNs(m_startNs + std::int64_t(rec.dwTimestamp) * 1000000 + rec.dwFraction) -
        m_heardLateNs;
    const DWORD ms = DWORD(std::clamp<std::int64_t>(ns / 1000000, 0, 0xFFFFFFFF));
    const DWORD fraction = ns < 0 ? 0 : DWORD(ns % 1000000);
    const CMidiEvent e(m_clock.Ticks(ms, fraction), BYTE(rec.dwMessage), BYTE(rec.dwMessage >> 8),
                       BYTE(rec.dwMessage >> 16), BYTE(m_recordTrackNumber));
    // Input arrives in time order, so this is the tail; a record that another device
    // delivered late goes after the last event not later than it.
    auto pos = m_pTake->end();
    while (pos != m_pTake->begin() && std::prev(pos)->GetTime() > e.GetTime())
        --pos;
    m_pTake->InsertBefore(pos, e);
}

void CMidiInWnd::AddPlayedMessage(DWORD message) {
    if (!m_bRecording)
        return;
    // Input still waiting in the rings was played earlier: it goes into the take first.
    OnInput();
    try {
        // Stamped as finely as the devices stamp theirs.
        std::int64_t ns = GetTimerService().Clock().NowNs() - m_startNs;
        ns = ns < 0 ? 0 : ns;
        AddRecordedEvent(INPUTREC{0, DWORD(ns / 1000000), message, DWORD(ns % 1000000)});
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    }
}

void CMidiInWnd::TempoChanged(WORD tempo) {
    if (!m_bRecording)
        return;
    // Input still waiting in the rings is converted by its own stamp, before the change.
    try {
        const std::int64_t ns = TakeNs(GetTimerService().Clock().NowNs());
        m_clock.ChangeTempo(DWORD(std::clamp<std::int64_t>(ns / 1000000, 0, 0xFFFFFFFF)), tempo);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    }
}

void CMidiInWnd::OnInput() {
    // Records that arrive while this runs announce themselves with a new WM_USER, so handling
    // only what is there now keeps a flood from holding the UI thread.
    DWORD budget = 0;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (!block)
            continue;
        block->fPosted.exchange(0, std::memory_order_acq_rel);
        budget += block->lpRing->dwCount.load(std::memory_order_acquire);
    }
    // The devices' rings merge by time stamp (all devices were restarted together).
    for (; budget > 0; --budget) {
        INPUTBLOCK* source = nullptr;
        INPUTREC oldest{};
        for (INPUTBLOCK* block : m_lpBlocks) {
            INPUTREC rec;
            if (block && InputRingPeek(block->lpRing, &rec) &&
                (!source || rec.dwTimestamp < oldest.dwTimestamp ||
                 (rec.dwTimestamp == oldest.dwTimestamp && rec.dwFraction < oldest.dwFraction))) {
                oldest = rec;
                source = block;
            }
        }
        if (!source)
            return;
        if (m_bMonitoring && m_pObserver)
            m_pObserver->InputMessage(oldest.dwMessage);
        if (m_bRecording && oldest.dwMessage != MIDI_ACTIVE_SENSING) {
            try {
                AddRecordedEvent(oldest);
            } catch (const std::bad_alloc&) {
                // The record stays in its ring for the next WM_USER.
                ReportOutOfMemory();
                return;
            }
        }
        InputRingPop(source->lpRing);
    }
}

CEventList CMidiInWnd::ReleaseTake() {
    return std::exchange(m_take, CEventList());
}

void CMidiInWnd::TakeMerged(WORD recordTrack) {
    if (m_pObserver)
        m_pObserver->TakeMerged(recordTrack);
}

void CMidiInWnd::SetMonitoring(bool on) {
    m_bMonitoring = on;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (block)
            block->fMonitor.store(on ? 1 : 0, std::memory_order_release);
    }
}

void CMidiInWnd::OnMessage(UINT message, WPARAM, LPARAM) {
    if (message == WM_USER)
        OnInput();
}

void CMidiInWnd::SetThruChannel(BYTE channel) {
    m_thruChannel = channel;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (block)
            block->dwChannel.store(channel, std::memory_order_relaxed);
    }
}

void CMidiInWnd::SetThruDevice(HMIDIOUT hmo) {
    m_hmoThru = hmo;
    for (INPUTBLOCK* block : m_lpBlocks) {
        if (!block)
            continue;
        block->hmoThru.store(hmo, std::memory_order_seq_cst);
        // A callback that read the old handle is at most one midiOutShortMsg away from done.
        while (block->dwThruBusy.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
}
