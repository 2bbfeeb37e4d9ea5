// File commands and the question asked before a changed song is discarded.
#include "platform/engine_error.h"
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/recovery.h"
#include "shell/transport_bar.h"
#include "shell/views.h"
#include "song/song.h"
#include "song/song_history.h"
#include "song/song_hooks.h"
#include "song/track.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <new>

namespace {

// The title of a song that has no file yet. Comparing against it decides whether a save must first
// ask for a name.
constexpr const char* kUntitled = "Untitled";

// Path, title and extension are set together: /music/song.mid gives the title song.mid and the
// extension mid.
void SetNamesFromPath(CSong& song, const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    song.SetPathName(path);
    song.SetTitle(info.fileName().toStdString());
    song.SetExtension(info.suffix().toStdString());
}

// The first local file among the dragged URLs; empty when there is none.
QString DroppedFile(const QMimeData* data) {
    // Missing data or data without URLs also gives an empty string.
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

} // namespace

// 1 = go on, 2 = cancel. A Yes whose save does not happen (Save As cancelled, write failed)
// cancels, so the changes are never discarded unsaved.
int CMainFrame::QuerySaveChanges() {
    // When there is no song or the song is unchanged, the command goes on without asking.
    if (!m_pSong || !m_pSong->IsChanged())
        return 1;
    int answer =
        m_prompts->AskYesNoCancel(this, "Song has been changed.  Save file before closing?");
    switch (answer) {
    case IDYES:
        // A named song is written to its own path; an Untitled one is first given a name through
        // Save As.
        if (m_pSong->GetTitle() != kUntitled) {
            if (!SaveSong())
                return 2;
        } else {
            if (!PromptSaveAs() || !SaveSong())
                return 2;
        }
        return 1;
    case IDNO:
        return 1;
    case IDCANCEL:
        return 2;
    // Any other answer is reported as lack of memory and cancels.
    default:
        ReportOutOfMemory();
        return 2;
    }
}

void CMainFrame::ApplyThruChannel() {
    // 127 stands for no thru channel and is used when there is no song or no record track.
    BYTE channel = 127;
    if (m_pSong)
        if (CTrack* track = m_pSong->GetTrackList().FindRecordTrack())
            channel = track->GetChannel();
    m_midi->SetThruChannel(channel);
    ThruChannelChanged(channel);
}

void CMainFrame::ThruChannelChanged(BYTE channel) {
    // The keyboard counts channels from 0, so channel 10 becomes 9. For 127 the keyboard keeps its
    // channel, but the signal is still emitted.
    if (m_pKeyboardWnd && channel >= 1 && channel <= 16)
        m_pKeyboardWnd->SetChannel(BYTE(channel - 1));
    emit m_events->thruChannelChanged(channel);
}

void CMainFrame::ResetHistory() {
    // Without memory for the history the song still works; there is just nothing to undo.
    try {
        // The history is made once and then reused; Reset makes the current song its starting
        // point.
        if (!m_history)
            m_history = std::make_unique<CSongHistory>();
        m_history->Reset(*m_pSong);
    } catch (const std::bad_alloc&) {
        // With the history gone, CommitChange and undo do nothing, since both check m_history.
        m_history.reset();
    }
    UpdateUndoActions();
}

void CMainFrame::SongReplaced() {
    // The new song's record track decides the thru channel before the views scroll to the top-left
    // and select their first cell.
    ApplyThruChannel();
    if (m_pTrackView) {
        m_pTrackView->OnHScroll(SB_TOP, 0);
        m_pTrackView->OnVScroll(SB_TOP, 0);
        m_pTrackView->Relayout();
        m_pTrackView->SelectFirstCell();
    }
    // The old song's position means nothing in the new one: play and record start at 1:1:0.
    m_transportBar->SetPosition(1, 1, 0);
    m_transportBar->ShowPosition();
    emit m_events->songReplaced();
    emit m_events->positionChanged(1);
}

void CMainFrame::SongModified() {
    m_pSong->SetChanged(TRUE);
    // The change is recorded as an undo step when the transport is idle (see CommitChange).
    CommitChange();
    UpdateTitle();
}

void CMainFrame::SetRecordTrack(int track) {
    // Track 0 means no record track. An unknown non-zero track returns before anything changes.
    CTrack* next = track == 0 ? nullptr : m_pSong->GetTrack(WORD(track));
    if (!next && track != 0)
        return;
    // The old record track is cleared before the new one is set, so at most one is marked here.
    if (CTrack* old = m_pSong->GetTrackList().FindRecordTrack())
        old->ClearRecord();
    if (next)
        next->SetRecord();
    ApplyThruChannel();
    CommitChange();
}

void CMainFrame::SetTrackChannel(int track, BYTE channel) {
    CTrack* t = m_pSong->GetTrack(WORD(track));
    if (!t)
        return;
    t->SetChannel(channel, TRUE);
    // The thru channel follows only the record track's channel.
    if (t->GetRecord())
        ApplyThruChannel();
    CommitChange();
    UpdateTitle();
}

void CMainFrame::OnFileNew() {
    // The current song is replaced unless the save question was cancelled.
    if (QuerySaveChanges() != 2)
        NewSong(true);
}

void CMainFrame::NewSong(bool bRefresh) {
    try {
        // The new song is fully built before AdoptSong swaps it in, so a bad_alloc leaves the old
        // one in place.
        auto song = std::make_unique<CSong>();
        song->InitNew();
        AdoptSong(std::move(song));
        ResetHistory();
    } catch (const std::bad_alloc&) {
        // The old song stays: the frame never runs without one.
        ReportOutOfMemory();
        // The exception goes on only when there is no song at all to fall back on.
        if (!m_pSong)
            throw;
        return;
    }
    // When bRefresh is false, the views, the transport bar and the title are not touched here.
    if (bRefresh) {
        SongReplaced();
        m_transportBar->ShowTempo();
        UpdateTitle();
    }
}

void CMainFrame::OnFileOpen() {
    if (QuerySaveChanges() == 2)
        return;
    std::string path;
    if (!m_prompts->GetOpenFileName(this, StartFolder(), &path))
        return;
    OpenFile(path);
}

void CMainFrame::OpenFile(const std::string& chosen) {
    // The absolute path is what the song, the recent list and StartFolder keep.
    std::string path = QFileInfo(QString::fromStdString(chosen)).absoluteFilePath().toStdString();
    {
        // The wait cursor lasts through reading, adoption and view refresh; the recent list is
        // updated after it ends.
        CWaitCursor wait;
        try {
            auto song = std::make_unique<CSong>();
            song->InitNew();
            const EngineResult read = ReadSongFile(*song, path);
            // A song that lost its excess tracks is kept; the message says so.
            ReportEngineError(read, path);
            // A failed read returns before AdoptSong, so the current song and its history are
            // kept.
            if (!read.Ok())
                return;
            AdoptSong(std::move(song));
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            return;
        }
        // A song just read counts as unchanged, and its undo history starts from it.
        m_pSong->SetChanged(FALSE);
        ResetHistory();
        SetNamesFromPath(*m_pSong, path);
        UpdateTitle();
        m_transportBar->ShowTempo();
        SongReplaced();
    }
    m_recent.Add(QString::fromStdString(path));
    RebuildRecentMenu();
}

bool CMainFrame::PromptSaveAs() {
    std::string path;
    // The current title is offered as the file name. A cancel leaves the song's names as they
    // were.
    if (!m_prompts->GetSaveFileName(this, StartFolder(), m_pSong->GetTitle(), &path))
        return false;
    SetNamesFromPath(*m_pSong, path);
    UpdateTitle();
    return true;
}

// Writes the song to its path; true when the file was written.
bool CMainFrame::SaveSong() {
    CWaitCursor wait;
    const EngineResult written = WriteSongFile(*m_pSong, m_pSong->GetPathName());
    ReportEngineError(written, m_pSong->GetPathName());
    const bool ok = written.Ok();
    if (ok) {
        // A successful write clears the changed flag and marks the history's saved point.
        m_pSong->SetChanged(FALSE);
        if (m_history)
            m_history->MarkSaved();
        m_recent.Add(QString::fromStdString(m_pSong->GetPathName()));
        RebuildRecentMenu();
    }
    return ok;
}

void CMainFrame::OnFileSave() {
    if (m_pSong->GetTitle() != kUntitled)
        SaveSong();
    else if (PromptSaveAs())
        SaveSong();
}

void CMainFrame::OnFileSaveAs() {
    if (PromptSaveAs())
        SaveSong();
}

void CMainFrame::AdoptSong(std::unique_ptr<CSong> song) {
    m_pSong = std::move(song);
    // The listener runs for the adopted song. Once that song reports itself unchanged, any
    // recovery copy is discarded.
    m_pSong->SetChangedListener([this] {
        UpdateTitle();
        // Saved or discarded: nothing is left to recover.
        if (m_recovery && !m_pSong->IsChanged())
            m_recovery->Discard();
    });
}

std::string CMainFrame::StartFolder() const {
    // The folder of the current file, when it has an absolute path; otherwise that of the most
    // recent file; otherwise empty.
    if (m_pSong && m_pSong->GetTitle() != kUntitled) {
        const QFileInfo song(QString::fromStdString(m_pSong->GetPathName()));
        if (song.isAbsolute())
            return song.absolutePath().toStdString();
    }
    if (!m_recent.Files().isEmpty())
        return QFileInfo(m_recent.Files().first()).absolutePath().toStdString();
    return {};
}

// ---- Recent files and dropped files -------------------------------------------------------

void CMainFrame::RebuildRecentMenu() {
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList& files = m_recent.Files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString name = QFileInfo(path).fileName();
        // A & in the file name is doubled so it shows as itself, and the number becomes the
        // mnemonic: "&1 song.mid".
        name.replace(u'&', QStringLiteral("&&"));
        QAction* a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        a->setData(path);
        a->setToolTip(path);
        // The path is captured by value, so each action opens its own file after the list is
        // rebuilt.
        connect(a, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    if (!files.isEmpty())
        m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("&Clear List"));
    // Clear List stays in the menu but is disabled when the list is empty.
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        m_recent.Clear();
        RebuildRecentMenu();
    });
}

void CMainFrame::OpenRecentFile(const QString& path) {
    // Recent files are not opened while the transport runs.
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    // A missing file is taken off the list and the menu is rebuilt before the user is told; ENOENT
    // picks the not-found wording.
    if (!QFileInfo::exists(path)) {
        m_recent.Remove(path);
        RebuildRecentMenu();
        ReportError(ErrorText({EngineError::FileOpen, ENOENT}, path.toStdString()) +
                        "\nIt has been taken off the list of recent files.",
                    MB_ICONHAND);
        return;
    }
    // Existence is checked before the save question, so the user is not asked to save for a file
    // that cannot be opened.
    if (QuerySaveChanges() == 2)
        return;
    OpenFile(path.toStdString());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only while idle and only when it carries a local file.
    if (!m_midi->IsPlaying() && !m_midi->IsRecording() && !DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty() || m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    event->acceptProposedAction();
    // The drag ends first; the question and the reading follow from the event loop, so the
    // program the file came from is not kept waiting.
    QTimer::singleShot(0, this, [this, path] {
        // The transport is checked again, because it may have started between the drop and this
        // call.
        if (m_midi->IsPlaying() || m_midi->IsRecording())
            return;
        if (QuerySaveChanges() != 2)
            OpenFile(path.toStdString());
    });
}
