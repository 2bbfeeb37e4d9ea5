// File commands and the question asked before a changed song is discarded.
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/main_frame.h"
#include "shell/transport_bar.h"
#include "shell/views.h"
#include "song/song.h"
#include "song/song_hooks.h"
#include "song/track.h"

#include <QFileInfo>
#include <new>

namespace {

constexpr const char* kUntitled = "Untitled";

void SetNamesFromPath(CSong& song, const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    song.SetPathName(path);
    song.SetTitle(info.fileName().toStdString());
    song.SetExtension(info.suffix().toStdString());
}

} // namespace

// 1 = go on, 2 = cancel. A Yes whose save does not happen (Save As cancelled, write failed)
// cancels, so the changes are never discarded unsaved.
int CMainFrame::QuerySaveChanges() {
    if (!m_pSong || !m_pSong->IsChanged())
        return 1;
    int answer =
        m_prompts->AskYesNoCancel(this, "Song has been changed.  Save file before closing?");
    switch (answer) {
    case IDYES:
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
    default:
        ReportOutOfMemory();
        return 2;
    }
}

void CMainFrame::ApplyThruChannel() {
    BYTE channel = 127;
    if (m_pSong)
        if (CTrack* track = m_pSong->GetTrackList().FindRecordTrack())
            channel = track->GetChannel();
    m_midi->SetThruChannel(channel);
    ThruChannelChanged(channel);
}

void CMainFrame::ThruChannelChanged(BYTE channel) {
    if (m_pKeyboardWnd && channel >= 1 && channel <= 16)
        m_pKeyboardWnd->SetChannel(BYTE(channel - 1));
    emit m_events->thruChannelChanged(channel);
}

void CMainFrame::SongReplaced() {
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
    UpdateTitle();
}

void CMainFrame::SetRecordTrack(int track) {
    CTrack* next = m_pSong->GetTrack(WORD(track));
    if (!next)
        return;
    if (CTrack* old = m_pSong->GetTrackList().FindRecordTrack())
        old->ClearRecord();
    next->SetRecord();
    ApplyThruChannel();
}

void CMainFrame::SetTrackChannel(int track, BYTE channel) {
    CTrack* t = m_pSong->GetTrack(WORD(track));
    if (!t)
        return;
    t->SetChannel(channel, TRUE);
    if (t->GetRecord())
        ApplyThruChannel();
    UpdateTitle();
}

void CMainFrame::OnFileNew() {
    if (QuerySaveChanges() != 2)
        NewSong(TRUE);
}

void CMainFrame::NewSong(BOOL bRefresh) {
    try {
        auto song = std::make_unique<CSong>();
        song->InitNew();
        m_pSong = std::move(song);
    } catch (const std::bad_alloc&) {
        // The old song stays: the frame never runs without one.
        ReportOutOfMemory();
        if (!m_pSong)
            throw;
        return;
    }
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
    if (!m_prompts->GetOpenFileName(this, &path))
        return;
    OpenFile(path);
}

void CMainFrame::OpenFile(const std::string& chosen) {
    std::string path = QFileInfo(QString::fromStdString(chosen)).absoluteFilePath().toStdString();
    {
        CWaitCursor wait;
        try {
            auto song = std::make_unique<CSong>();
            song->InitNew();
            if (!ReadSongFile(*song, path))
                return;
            m_pSong = std::move(song);
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            return;
        }
        m_pSong->SetChanged(FALSE);
        SetNamesFromPath(*m_pSong, path);
        UpdateTitle();
        m_transportBar->ShowTempo();
        SongReplaced();
    }
}

BOOL CMainFrame::PromptSaveAs() {
    std::string path;
    if (!m_prompts->GetSaveFileName(this, m_pSong->GetTitle(), &path))
        return FALSE;
    SetNamesFromPath(*m_pSong, path);
    UpdateTitle();
    return TRUE;
}

// Writes the song to its path; TRUE when the file was written.
BOOL CMainFrame::SaveSong() {
    CWaitCursor wait;
    BOOL ok = WriteSongFile(*m_pSong, m_pSong->GetPathName());
    if (ok)
        m_pSong->SetChanged(FALSE);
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
