// The transport state machine: Record, Play, Stop, Rewind and the beats of a running song.
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/transport_bar.h"
#include "shell/views.h"
#include "song/song.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

// Memory kept free for the take before a recording starts.
constexpr std::size_t kRecordProbeBytes = 100000;

} // namespace

// The message goes through a zero-delay timer, so its handler runs from the event loop after the
// caller (such as a transport bar click) has returned, not inside it.
void CMainFrame::PostTransportMessage(UINT message) {
    QTimer::singleShot(0, this, [this, message] { OnTransportMessage(message); });
}

void CMainFrame::OnTransportMessage(UINT message) {
    switch (message) {
    case WM_TRANSPORT_RECORD:
        OnRecord();
        break;
    case WM_TRANSPORT_PLAY:
        OnPlay();
        break;
    case WM_TRANSPORT_STOP:
        OnStop();
        break;
    case WM_TRANSPORT_REWIND:
        OnRewind();
        break;
    case WM_TRANSPORT_KEYBOARD:
        OnShowKeyboard();
        break;
    case WM_TRANSPORT_TRACK:
        OnShowTrackView();
        break;
    default:
        break;
    }
}

void CMainFrame::OnRecord() {
    // A block of kRecordProbeBytes is allocated and freed at once only to check that the memory is
    // there; if it is not, the out-of-memory report is shown and no recording starts.
    void* probe = std::malloc(kRecordProbeBytes);
    if (!probe) {
        ReportOutOfMemory();
        return;
    }
    std::free(probe);
    // A press during the count-in is ignored, and a press while already recording only refreshes
    // the status at the end.
    if (m_countIn.IsRunning())
        return;
    if (!m_midi->IsRecording()) {
        if (m_midi->IsPlaying()) {
            ReportError("Please stop the song from playing before recording. ", MB_ICONHAND);
            return;
        }
        DisableEditingMenus();
        const TimeSignature& ts = m_pSong->GetTimeSignature();
        const DWORD startTick = m_transportBar->GetPositionTicks(ts.numerator, ts.denominator);
        if (m_bCountIn) {
            // One measure of clicks at the tempo in force there; the recording starts when the
            // measure ends, and nothing is recorded before.
            const WORD tempo = m_pSong->GetTempoMap().GetTempoAt(startTick);
            // Beat 0 of the count-in clicks accented, the others plain; when the measure ends, the
            // second handler starts the recording at the tick captured by value.
            m_countIn.SetHandlers([this](int beat) { m_midi->Click(beat == 0); },
                                  [this, startTick] { StartRecordingAt(startTick); });
            // The beat length is 60'000'000'000 / tempo, so a tempo of 120 gives 500'000'000; a
            // tempo of 0 is taken as 1 so nothing divides by zero. When Start fails, the recording
            // starts at once below.
            if (m_countIn.Start(ts.numerator,
                                std::int64_t(60'000'000'000) / std::max<WORD>(tempo, 1))) {
                RefreshStatus();
                return;
            }
        }
        StartRecordingAt(startTick);
        return;
    }
    RefreshStatus();
}

void CMainFrame::StartRecordingAt(DWORD startTick) {
    // A start that fails leaves nothing running: the menus come back at once.
    const PlayRequest request{.start = startTick, .metronome = m_bMetronome, .recording = true};
    // A recording never loops: with m_playLoop empty, OnBeat never wraps.
    m_playLoop = LoopRange{};
    if (!m_midi->Play(*m_pSong, request)) {
        EnableEditingMenus();
        RefreshStatus();
        return;
    }
    // The take mode reaches the track list only after Play succeeded; transportStarted(true) is
    // emitted only when the engine then reports recording.
    m_pSong->GetTrackList().SetTakeMode(m_takeMode);
    ReportEngineError(
        m_midi->StartRecording(*m_pSong, WORD(m_transportBar->GetMeasure()), startTick));
    if (m_midi->IsRecording())
        emit m_events->transportStarted(true);
    RefreshStatus();
}

void CMainFrame::OnPlay() {
    // Play is ignored while recording or counting in; while already playing it only refreshes the
    // status.
    if (m_midi->IsRecording() || m_countIn.IsRunning())
        return;
    const TimeSignature& ts = m_pSong->GetTimeSignature();
    DWORD startTick = m_transportBar->GetPositionTicks(ts.numerator, ts.denominator);
    // With Loop off the range is empty, so playback runs to the end of the song.
    const LoopRange loop = m_bLoop ? GetLoopRange() : LoopRange{};
    // A loop never reaches the end of the song; an empty one (an empty song) is no loop.
    if (loop.IsEmpty() && !m_pSong->HasEventAfter(startTick)) {
        ReportError("End Of Song", MB_ICONHAND);
        return;
    }
    if (!m_midi->IsPlaying()) {
        // From a position after the loop, the loop is played from its start.
        if (const DWORD from = loop.StartFor(startTick); from != startTick) {
            MovePositionToTick(from);
            startTick = from;
        }
        DisableEditingMenus();
        const PlayRequest request{.start = startTick, .metronome = m_bMetronome, .loop = loop};
        // m_playLoop is set before Play so OnBeat knows the loop from the first beat; PostStart
        // follows only a successful Play.
        m_playLoop = loop;
        if (!m_midi->Play(*m_pSong, request)) {
            EnableEditingMenus();
            RefreshStatus();
            return;
        }
        m_midi->PostStart();
        emit m_events->transportStarted(false);
    }
    RefreshStatus();
}

void CMainFrame::OnStop() {
    StopTransport();
}

void CMainFrame::StopTransport() {
    // A pending count-in is cancelled and gives the menus back even when nothing is playing.
    if (m_countIn.IsRunning()) {
        m_countIn.Cancel();
        EnableEditingMenus();
    }
    // Both flags are read before Stop so the undo label and the stopped signal describe the run
    // that is ending: a recording commits as "Recording", a playback with an empty label.
    const bool running = m_midi->IsPlaying() || m_midi->IsRecording();
    const bool recording = m_midi->IsRecording();
    if (running)
        m_midi->Stop(*m_pSong);
    // What changed while it ran (the take, a tempo, a play flag) is one undo step.
    if (running)
        CommitChange(recording ? "Recording" : "");
    // Menus, position and status are restored on every Stop, running or not; transportStopped is
    // emitted only for a run.
    EnableEditingMenus();
    m_transportBar->ShowPosition();
    RefreshStatus();
    if (running)
        emit m_events->transportStopped();
}

void CMainFrame::TakeMerged(WORD track) {
    // After a take is merged, only that track's row is redrawn, and the title is updated so the
    // unsaved-changes mark follows.
    if (m_pTrackView) {
        m_pTrackView->InvalidateTrackRow(track);
        if (QWidget* w = m_pTrackView->GetWindow())
            w->update();
    }
    UpdateTitle();
    emit m_events->takeMerged(track);
}

void CMainFrame::InputMessage(DWORD message) {
    emit m_events->noteInput(unsigned(message));
}

void CMainFrame::OnRewind() {
    // Rewind stops a running song first, then scrolls the Track View to its start and puts the
    // position at measure 1, beat 1, clock 0.
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        StopTransport();
    if (m_pTrackView)
        m_pTrackView->OnHScroll(SB_TOP, 0);
    m_transportBar->SetPosition(1, 1, 0);
    m_transportBar->ShowPosition();
    RefreshStatus();
    emit m_events->positionChanged(1);
}

void CMainFrame::OnShowKeyboard() {
    if (m_pKeyboardWnd) {
        QWidget* w = m_pKeyboardWnd->GetWindow();
        // The maximize is deferred to the event loop; MaximizeChild walks up from the window to
        // its MDI subwindow and does nothing if there is none.
        QTimer::singleShot(0, this, [this, w] { MaximizeChild(w); });
    }
}

void CMainFrame::OnShowTrackView() {
    if (m_pTrackView) {
        QWidget* w = m_pTrackView->GetWindow();
        QTimer::singleShot(0, this, [this, w] { MaximizeChild(w); });
    }
}

void CMainFrame::OnBeat(bool bFirst) {
    const TimeSignature& ts = m_pSong->GetTimeSignature();
    // At the loop's last beat the next measure is the loop's first: LoopBack shows it.
    const bool wraps =
        !m_playLoop.IsEmpty() &&
        std::uint64_t(m_transportBar->GetMeasure()) * m_pSong->GetMeasureTicks() >= m_playLoop.end;
    // On a measure's last beat the Track View moves to the next measure ahead of time, paging
    // right when that measure is the last one visible.
    if (m_transportBar->GetBeat() == short(ts.numerator) && m_pTrackView && !wraps) {
        int next = m_transportBar->GetMeasure() + 1;
        if (m_pTrackView->GetLastVisibleMeasure() == next)
            m_pTrackView->OnHScroll(SB_PAGEDOWN, 0);
        m_pTrackView->SetCurrentMeasure(next);
    }
    // The first beat does not advance the position, which already stands where playback started;
    // positionChanged is emitted only when a beat crosses into a new measure.
    if (!bFirst) {
        const int measure = m_transportBar->GetMeasure();
        m_transportBar->AdvanceBeat(ts.numerator, ts.denominator);
        m_transportBar->ShowPosition();
        if (m_transportBar->GetMeasure() != measure)
            emit m_events->positionChanged(m_transportBar->GetMeasure());
    }
    emit m_events->beat(m_transportBar->GetMeasure(), m_transportBar->GetBeat());
}

void CMainFrame::LoopBack(DWORD tick) {
    const int measure = MovePositionToTick(tick);
    // The Track View shows the loop's start again when it paged away from it.
    if (m_pTrackView && (measure < m_pTrackView->GetFirstVisibleMeasure() ||
                         measure > m_pTrackView->GetLastVisibleMeasure()))
        m_pTrackView->OnHScroll(SB_THUMBTRACK, measure - 1);
}

int CMainFrame::MovePositionToTick(DWORD tick) {
    const TimeSignature& ts = m_pSong->GetTimeSignature();
    const DWORD measureTicks = m_pSong->GetMeasureTicks();
    const DWORD beatTicks = m_pSong->GetBeatTicks();
    // With zero measure or beat ticks nothing is moved and the current measure is returned, so no
    // division by zero follows.
    if (measureTicks == 0 || beatTicks == 0)
        return m_transportBar->GetMeasure();
    // Example: 1920 ticks a measure, 480 a beat, tick 5000: 5000 % 1920 = 1160, measure 5000 /
    // 1920 + 1 = 3, beat 1160 / 480 + 1 = 3, clock 1160 - 960 = 200, giving 3:3:200. The measure
    // is capped at INT_MAX and the beat at the numerator.
    const DWORD inMeasure = tick % measureTicks;
    const int measure = int(std::min<DWORD>(tick / measureTicks + 1, INT_MAX));
    const int beat = std::min<int>(int(inMeasure / beatTicks) + 1, ts.numerator);
    m_transportBar->SetPosition(measure, beat, int(inMeasure - DWORD(beat - 1) * beatTicks));
    m_transportBar->ShowPosition();
    emit m_events->positionChanged(measure);
    return measure;
}

LoopRange CMainFrame::GetLoopRange() const {
    const std::uint64_t measureTicks = m_pSong->GetMeasureTicks();
    if (measureTicks == 0)
        return {};
    MeasureRect r;
    if (m_pTrackView)
        m_pTrackView->GetRegion(&r);
    // A selection counts only with a first measure of at least 1, right not before left, and more
    // than one cell; otherwise the loop covers measures 1 to the song's measure count.
    const bool selected =
        r.left >= 1 && r.right >= r.left && (r.right > r.left || r.bottom > r.top);
    const std::uint64_t first = selected ? std::uint64_t(r.left) : 1;
    const std::uint64_t last = selected ? std::uint64_t(r.right) : m_pSong->GetMeasureCount();
    // Whole measures within the song's 32-bit ticks.
    const std::uint64_t limit = 0xFFFFFFFFull / measureTicks * measureTicks;
    LoopRange loop;
    loop.start = DWORD(std::min((first - 1) * measureTicks, limit));
    loop.end = DWORD(std::min(last * measureTicks, limit));
    return loop;
}

void CMainFrame::MoveToMeasure(int measure) {
    // The result of MoveToPosition is dropped: a refused move is silent.
    MoveToPosition(measure, 1, 0);
}

bool CMainFrame::MoveToPosition(int measure, int beat, int clock) {
    // Moves are refused while running; the measure must be at least 1, the beat 1 to the
    // numerator, the clock 0 to one less than the beat's ticks, and the transport bar may still
    // refuse.
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        return false;
    const TimeSignature& ts = m_pSong->GetTimeSignature();
    if (measure < 1 || beat < 1 || beat > ts.numerator || clock < 0 ||
        clock >= m_pSong->GetBeatTicks())
        return false;
    if (!m_transportBar->SetPosition(measure, beat, clock))
        return false;
    m_transportBar->ShowPosition();
    emit m_events->positionChanged(measure);
    return true;
}

void CMainFrame::OnPositionMeasure(int measure) {
    if (m_pTrackView)
        m_pTrackView->SetCurrentMeasure(measure);
}

void CMainFrame::DisableEditingMenus() {
    for (int id : {ID_EDIT_CUT_LEAVE, ID_EDIT_CUT_DELETE, ID_EDIT_COPY, ID_EDIT_PASTE,
                   ID_EDIT_PASTE_REPEAT, ID_EDIT_ADJUST_VOLUME, ID_EDIT_ADJUST_PITCH,
                   ID_SET_TIME_SIGNATURE, ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVEAS,
                   ID_FILE_EXPORT_AUDIO, ID_EDIT_UNDO, ID_EDIT_REDO, ID_SET_LOOP})
        EnableCommand(id, false);
    // A playback keeps the loop it started with; a recording never loops.
    if (m_transportBar)
        m_transportBar->EnableLoop(false);
    if (m_recentMenu)
        m_recentMenu->menuAction()->setEnabled(false);
    // Every device entry: the output must not change under a running playback.
    if (m_outputMenu)
        for (QAction* a : m_outputMenu->actions())
            a->setEnabled(false);
}

void CMainFrame::EnableEditingMenus() {
    // Paste, Paste Repeatedly, Undo and Redo are left out of this list: EnablePasteIfClipboard and
    // UpdateUndoActions give them back their own state.
    for (int id : {ID_EDIT_CUT_LEAVE, ID_EDIT_CUT_DELETE, ID_EDIT_COPY, ID_EDIT_ADJUST_VOLUME,
                   ID_EDIT_ADJUST_PITCH, ID_SET_TIME_SIGNATURE, ID_FILE_NEW, ID_FILE_OPEN,
                   ID_FILE_SAVE, ID_FILE_SAVEAS, ID_FILE_EXPORT_AUDIO, ID_SET_LOOP})
        EnableCommand(id, true);
    if (m_transportBar)
        m_transportBar->EnableLoop(true);
    if (m_recentMenu)
        m_recentMenu->menuAction()->setEnabled(true);
    EnablePasteIfClipboard();
    UpdateUndoActions();
    if (m_outputMenu)
        for (QAction* a : m_outputMenu->actions())
            a->setEnabled(true);
}

void CMainFrame::EnablePasteIfClipboard() {
    bool full = !ClipboardIsEmpty();
    EnableCommand(ID_EDIT_PASTE, full);
    EnableCommand(ID_EDIT_PASTE_REPEAT, full);
}
