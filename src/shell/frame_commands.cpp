// Edit, Settings, Window and Help commands and the Output Devices popup.
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "shell/transport_bar.h"
#include "shell/views.h"
#include "song/song.h"
#include "song/song_history.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

// Each id is handled by its own command; ids the switch does not name fall to the output-device
// check in default and are otherwise ignored.
void CMainFrame::OnCommand(int id) {
    switch (id) {
    case ID_FILE_NEW:
        OnFileNew();
        return;
    case ID_FILE_OPEN:
        OnFileOpen();
        return;
    case ID_FILE_SAVE:
        OnFileSave();
        return;
    case ID_FILE_SAVEAS:
        OnFileSaveAs();
        return;
    case ID_FILE_EXPORT_AUDIO:
        OnFileExportAudio();
        return;
    case ID_FILE_EXIT:
        close();
        return;
    case ID_EDIT_CUT_LEAVE:
    case ID_EDIT_CUT_DELETE:
        OnEditCut(id);
        return;
    case ID_EDIT_COPY:
        OnEditCopy();
        return;
    case ID_EDIT_PASTE:
        OnEditPaste();
        return;
    case ID_EDIT_PASTE_REPEAT:
        OnEditPasteRepeat();
        return;
    case ID_EDIT_ADJUST_VOLUME:
    case ID_EDIT_ADJUST_PITCH:
        OnEditAdjust(id);
        return;
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
        OnEditUndo(id == ID_EDIT_REDO);
        return;
    case ID_SET_WIDE_NAME:
    case ID_SET_WIDE_INSTRUMENT:
        OnWideColumn(id);
        return;
    case ID_SET_METRONOME:
        OnMetronome();
        return;
    case ID_SET_LOOP:
        OnLoop();
        return;
    case ID_SET_COUNT_IN:
        // Count-in is a plain toggle; the menu check and the Settings profile entry are set from
        // the new value at once.
        m_bCountIn = !m_bCountIn;
        GetAction(id)->setChecked(m_bCountIn);
        WriteProfileString("Settings", "CountIn", m_bCountIn ? "1" : "0");
        return;
    case ID_SET_RECORD_REPLACE:
    case ID_SET_RECORD_MERGE:
        // Either of the two ids sets the one mode, which is stored as the word Merge or Replace.
        m_takeMode = id == ID_SET_RECORD_MERGE ? TakeMode::Merge : TakeMode::Replace;
        GetAction(id)->setChecked(true);
        WriteProfileString("Settings", "RecordMode",
                           m_takeMode == TakeMode::Merge ? "Merge" : "Replace");
        return;
    case ID_SET_TIME_SIGNATURE:
        OnTimeSignature();
        return;
    case ID_TRANSPORT_PLAY_STOP:
        // One id does both: stop while playing or recording, play otherwise. The request is
        // posted, not called, so the transport acts on it from the event loop.
        PostTransportMessage(m_midi->IsPlaying() || m_midi->IsRecording() ? WM_TRANSPORT_STOP
                                                                          : WM_TRANSPORT_PLAY);
        return;
    case ID_TRANSPORT_RECORD:
        PostTransportMessage(WM_TRANSPORT_RECORD);
        return;
    case ID_TRANSPORT_REWIND:
        PostTransportMessage(WM_TRANSPORT_REWIND);
        return;
    case ID_WINDOW_TILE:
        TileHorizontally();
        return;
    case ID_WINDOW_CASCADE:
        m_mdiArea->cascadeSubWindows();
        return;
    case ID_HELP_CONTENTS:
        m_prompts->ShowHelp(this, "index.html");
        return;
    case ID_HELP_USING:
        m_prompts->ShowHelp(this, "using.html");
        return;
    case ID_HELP_ABOUT:
        m_prompts->RunAbout(this);
        return;
    default:
        // The id must lie in the output range and be an action of the Output Devices popup.
        // ID_OUTPUT_MAPPER becomes MIDI_MAPPER_DEVICE; any other id counts from ID_OUTPUT_FIRST,
        // so ID_OUTPUT_FIRST + 2 picks device 2.
        if (id >= ID_OUTPUT_MAPPER && id < ID_OUTPUT_END && m_outputMenu && GetAction(id) &&
            m_outputMenu->actions().contains(GetAction(id)))
            OnOutputDevice(id == ID_OUTPUT_MAPPER ? MIDI_MAPPER_DEVICE : id - ID_OUTPUT_FIRST);
        return;
    }
}

namespace {

// A paste that would run past the longest song the program can hold is refused whole.
void ReportPasteTooLong() {
    ReportError("The measures cannot be pasted there: the song would become too long.",
                MB_ICONHAND);
}

} // namespace

// ---- Edit ---------------------------------------------------------------------------------

void CMainFrame::OnEditCopy() {
    // Every Edit command takes its region from the Track View; without it the user is told and the
    // song is left alone.
    if (!m_pTrackView) {
        ReportError(
            "A region of measures must be selected from the Track View before it can be copied.",
            MB_ICONHAND);
        return;
    }
    MeasureRect r;
    m_pTrackView->GetRegion(&r);
    // MeasureRect rows are tracks (top to bottom) and its columns are measures (left to right).
    ClipboardCopy(*m_pSong, r.top, r.bottom, r.left, r.right);
    // Paste is enabled only after a copy that left something in the clipboard.
    if (!ClipboardIsEmpty())
        EnablePasteIfClipboard();
}

void CMainFrame::OnEditCut(int id) {
    if (!m_pTrackView) {
        ReportError(
            "A region of measures must be selected from the Track View before it can be cut.",
            MB_ICONHAND);
        return;
    }
    m_pSong->SetChanged(TRUE);
    MeasureRect r;
    m_pTrackView->GetRegion(&r);
    if (id == ID_EDIT_CUT_LEAVE)
        ClipboardCutLeaveHole(*m_pSong, r.top, r.bottom, r.left, r.right);
    else
        ClipboardCutDeleteHole(*m_pSong, r.top, r.bottom, r.left, r.right);
    // CommitChange records one undo step labelled Cut. The view is laid out again and songEdited
    // tells the other views.
    CommitChange("Cut");
    m_pTrackView->Relayout();
    emit m_events->songEdited();
    if (!ClipboardIsEmpty())
        EnablePasteIfClipboard();
}

void CMainFrame::OnEditPaste() {
    if (!m_pTrackView) {
        ReportError("A place to paste the measures must first be chosen from the Track View. ",
                    MB_ICONHAND);
        return;
    }
    m_pSong->SetChanged(TRUE);
    MeasureRect r;
    m_pTrackView->GetRegion(&r);
    // The clip goes to the region's top-left cell, track r.top at measure r.left. A refused paste
    // is reported, and the commit and relayout still run.
    if (!ClipboardPaste(*m_pSong, r.top, DWORD(r.left)))
        ReportPasteTooLong();
    CommitChange("Paste");
    m_pTrackView->Relayout();
    emit m_events->songEdited();
}

void CMainFrame::OnEditPasteRepeat() {
    // A count of 0 returns before the Track View is checked and before the song is marked changed.
    int n = m_prompts->RunPasteRepeat(this);
    if (n == 0)
        return;
    if (!m_pTrackView) {
        ReportError("A place to paste the measures must first be chosen from the Track View. ",
                    MB_ICONHAND);
        return;
    }
    m_pSong->SetChanged(TRUE);
    MeasureRect r;
    m_pTrackView->GetRegion(&r);
    // Each copy starts one clip length after the last: a 4-measure clip pasted 3 times at measure
    // 10 lands at 10, 14 and 18.
    DWORD length = ClipboardMeasureCount(*m_pSong);
    for (int i = 0; i < n; ++i) {
        // The first refusal ends the loop. Copies already placed stay and are committed together
        // as one Paste Repeatedly step.
        if (!ClipboardPaste(*m_pSong, r.top, DWORD(r.left) + DWORD(i) * length)) {
            ReportPasteTooLong();
            break;
        }
    }
    CommitChange("Paste Repeatedly");
    m_pTrackView->Relayout();
    emit m_events->songEdited();
}

void CMainFrame::OnEditAdjust(int id) {
    bool volume = id == ID_EDIT_ADJUST_VOLUME;
    // The chosen prompt returns the amount, and 0 leaves without touching the song.
    int a = volume ? m_prompts->RunAdjustVolume(this) : m_prompts->RunAdjustPitch(this);
    if (a == 0)
        return;
    if (!m_pTrackView) {
        ReportError("A region of measures must first be selected.", MB_ICONHAND);
        return;
    }
    m_pSong->SetChanged(TRUE);
    MeasureRect r;
    m_pTrackView->GetRegion(&r);
    // The amount goes to whichever field the mode uses: volume 5 gives mode 1, volume 5, pitch 0,
    // and pitch -3 gives mode 2, volume 0, pitch -3.
    AdjustSongRegion(*m_pSong, r.top, r.bottom, r.left, r.right, volume ? 1 : 2, volume ? a : 0,
                     volume ? 0 : a);
    CommitChange(volume ? "Adjust Volume" : "Adjust Pitch");
    emit m_events->songEdited();
}

void CMainFrame::CommitChange(const std::string& label) {
    // Without a song or a history (see ResetHistory) nothing is recorded and the title is not
    // updated.
    if (!m_pSong || !m_history)
        return;
    // A running song holds its end marker and metronome; StopTransport commits afterwards.
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    // The undo and redo actions are refreshed only when Commit reports a new step; the title is
    // updated either way.
    if (m_history->Commit(*m_pSong, label))
        UpdateUndoActions();
    UpdateTitle();
}

void CMainFrame::OnEditUndo(bool redo) {
    // Undo and redo are refused while the transport runs, the same rule UpdateUndoActions uses to
    // disable their actions.
    if (!m_history || m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    // When there is no step to take, nothing is refreshed.
    if (!(redo ? m_history->Redo(*m_pSong) : m_history->Undo(*m_pSong)))
        return;
    // The step may have moved the record track or changed its channel, the tempo or the
    // time signature.
    ApplyThruChannel();
    m_transportBar->ShowTempo();
    if (m_pTrackView)
        m_pTrackView->Relayout();
    emit m_events->songEdited();
    UpdateUndoActions();
    UpdateTitle();
}

void CMainFrame::UpdateUndoActions() {
    // While playing or recording both actions are disabled. Otherwise the menu text carries the
    // step's label, for example "&Undo Cut".
    const bool idle = !m_midi->IsPlaying() && !m_midi->IsRecording();
    const bool undo = idle && m_history && m_history->CanUndo();
    const bool redo = idle && m_history && m_history->CanRedo();
    if (QAction* a = GetAction(ID_EDIT_UNDO)) {
        a->setText(undo ? tr("&Undo %1").arg(QString::fromStdString(m_history->UndoLabel()))
                        : tr("&Undo"));
        a->setEnabled(undo);
    }
    if (QAction* a = GetAction(ID_EDIT_REDO)) {
        a->setText(redo ? tr("&Redo %1").arg(QString::fromStdString(m_history->RedoLabel()))
                        : tr("&Redo"));
        a->setEnabled(redo);
    }
}

// ---- Window -------------------------------------------------------------------------------

// Tiles the children as full-width strips, one above the other; minimized children stay.
void CMainFrame::TileHorizontally() {
    // Only visible, non-minimized children share the area.
    QList<QMdiSubWindow*> tiles;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList())
        if (sub->isVisible() && !sub->isMinimized())
            tiles << sub;
    if (tiles.isEmpty())
        return;
    const QRect area = m_mdiArea->viewport()->rect();
    const int n = int(tiles.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = tiles[i];
        // A maximized child is restored before its geometry is set.
        if (sub->isMaximized())
            sub->showNormal();
        // The integer division spreads the remainder without gaps: a height of 100 with 3 tiles
        // gives strips 0-33, 33-66 and 66-100.
        int top = area.height() * i / n;
        int bottom = area.height() * (i + 1) / n;
        sub->setGeometry(0, top, area.width(), bottom - top);
    }
}

// ---- Settings -----------------------------------------------------------------------------

void CMainFrame::OnWideColumn(int id) {
    if (!m_pTrackView) {
        // Nothing is wide without the view; undo the menu's own toggle.
        if (QAction* a = GetAction(id))
            a->setChecked(false);
        return;
    }
    bool name = id == ID_SET_WIDE_NAME;
    // The new width is the view's current state flipped, and the menu check follows that result
    // rather than the action's own toggle.
    bool wide = name ? m_pTrackView->IsTrackNameWide() : m_pTrackView->IsInstrumentWide();
    if (name)
        m_pTrackView->SetTrackNameWide(!wide);
    else
        m_pTrackView->SetInstrumentWide(!wide);
    if (QAction* a = GetAction(id))
        a->setChecked(!wide);
    m_pTrackView->Relayout();
}

// Loop is chosen while stopped: a playback keeps the loop it started with, and a recording
// never loops.
void CMainFrame::OnLoop() {
    // While running or counting in, the flag stays as it is, but the check, the transport bar and
    // the profile are still set from m_bLoop, so the click only restores the old check.
    if (!m_midi->IsPlaying() && !m_midi->IsRecording() && !m_countIn.IsRunning())
        m_bLoop = !m_bLoop;
    GetAction(ID_SET_LOOP)->setChecked(m_bLoop);
    m_transportBar->SetLoop(m_bLoop);
    WriteProfileString("Settings", "Loop", m_bLoop ? "1" : "0");
}

void CMainFrame::OnMetronome() {
    m_bMetronome = !m_bMetronome;
    // The engine turns its metronome click on or off together with the flag.
    m_midi->SetBeep(m_bMetronome);
    if (QAction* a = GetAction(ID_SET_METRONOME))
        a->setChecked(m_bMetronome);
    WriteProfileString("Settings", "Metronome", m_bMetronome ? "1" : "0");
}

void CMainFrame::OnTimeSignature() {
    // The dialog edits a copy, so cancelling it leaves the song untouched. The relayout further
    // down runs either way.
    TimeSignature copy = m_pSong->GetTimeSignature();
    // A song read from a file may change its meter along the way; the one time signature
    // set here replaces those changes, so the user is told first.
    if (m_prompts->RunTimeSignature(this, &copy) &&
        (!m_pSong->HasTimeSignatureChanges() ||
         m_prompts->AskOkCancel(this, "This song changes its time signature along the way.  "
                                      "The new time signature replaces those changes."))) {
        m_pSong->SetTimeSignature(copy.numerator, copy.denominator);
        CommitChange("Time Signature");
        emit m_events->songEdited();
    }
    if (m_pTrackView)
        m_pTrackView->Relayout();
}

void CMainFrame::OnOutputDevice(int id) {
    // Errors from the device change are reported before the menu is updated.
    ReportEngineError(m_midi->ChangeDevice(id));
    std::string mapperName;
    // pos counts popup items. When the mapper's name can be read, one item comes before the
    // devices, so device 0 is item 1.
    int pos = m_midi->GetOutputDeviceName(MIDI_MAPPER_DEVICE, &mapperName) ? id + 1 : id;
    const auto items = m_outputMenu->actions();
    if (pos < 0 || pos >= items.size())
        return;
    // The previous check is cleared only when its stored position is still inside the popup.
    if (m_outputPos >= 0 && m_outputPos < items.size())
        items[m_outputPos]->setChecked(false);
    items[pos]->setChecked(true);
    // The profile keeps the item's text, not its position.
    WriteProfileString("Settings", "OutputDevice", items[pos]->text());
    m_outputPos = pos;
    m_outputName = items[pos]->text();
}
