// Crash safety: the changed song written every few minutes to a recovery file, and the offer to
// restore one that a crashed instance left.
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/main_frame.h"
#include "shell/recovery.h"
#include "shell/transport_bar.h"
#include "song/song.h"
#include "song/song_history.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <new>

namespace {

constexpr int kRecoveryIntervalMs = 2 * 60 * 1000;

} // namespace

void CMainFrame::StartRecovery() {
    m_recovery = std::make_unique<CRecoveryStore>();
    auto* timer = new QTimer(this);
    timer->setObjectName("recoveryTimer");
    connect(timer, &QTimer::timeout, this, &CMainFrame::WriteRecovery);
    timer->start(kRecoveryIntervalMs);
}

void CMainFrame::WriteRecovery() {
    if (!m_recovery || !m_pSong)
        return;
    if (!m_pSong->IsChanged()) {
        m_recovery->Discard();
        return;
    }
    // A running song holds its metronome track and end marker; the next turn writes it.
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    m_recovery->Write(*m_pSong);
}

bool CMainFrame::OfferRecovery() {
    if (!m_recovery)
        return false;
    const auto orphans = m_recovery->FindOrphans();
    if (orphans.empty())
        return false;
    const CRecoveryStore::Orphan& orphan = orphans.front();
    const QString when =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(orphan.written), QLocale::ShortFormat);
    const std::string question = "Cantorix did not end normally, and changes to \"" + orphan.title +
                                 "\" were not saved.\n\nRestore the copy kept at " +
                                 when.toStdString() + "?";
    if (!m_prompts->AskYesNo(this, question)) {
        CRecoveryStore::Remove(orphan);
        return false;
    }
    try {
        auto song = std::make_unique<CSong>();
        song->InitNew();
        if (!CRecoveryStore::Restore(orphan, *song))
            return false;
        AdoptSong(std::move(song));
        ResetHistory();
        // What was restored is not what is on disk, whatever is undone later.
        if (m_history)
            m_history->ForgetSavedState();
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return false;
    }
    CRecoveryStore::Remove(orphan);
    UpdateTitle();
    m_transportBar->ShowTempo();
    SongReplaced();
    m_transportBar->SetPosition(1, 1, 0);
    m_transportBar->ShowPosition();
    // This instance keeps the copy from now on.
    WriteRecovery();
    return true;
}
