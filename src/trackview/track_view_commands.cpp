// What a click (or Enter) on a property cell does. Each action fetches the song and the track
// afresh after its dialog: the song may have been replaced or the transport stopped meanwhile.
#include "dialogs/number_text.h"
#include "dialogs/track_dialogs.h"
#include "platform/report.h"
#include "song/song.h"
#include "trackview/track_view.h"

namespace {

// Fetches the song at the moment of the call. Returns null when there is no song or no such track,
// and each caller then does nothing.
CTrack* TrackOf(ITrackViewHost& host, int track) {
    CSong* song = host.GetSong();
    return song ? song->GetTrack(WORD(track)) : nullptr;
}

} // namespace

// Tracks outside 1..kLastRow and columns outside the property columns are ignored. The Number and
// Grid kinds have no action.
void CTrackView::ActivateCell(int column, int track) {
    if (track < 1 || track > kLastRow || column < 0 || column >= kPropertyColumns)
        return;
    switch (m_columns.Column(column).Kind()) {
    case ColumnKind::Name:
        ClickName(track);
        break;
    case ColumnKind::Instrument:
        ClickInstrument(track);
        break;
    case ColumnKind::Channel:
        ClickChannel(track);
        break;
    case ColumnKind::Record:
        ClickRecord(track);
        break;
    case ColumnKind::Play:
        ClickPlay(track);
        break;
    case ColumnKind::Number:
    case ColumnKind::Grid:
        break;
    }
}

void CTrackView::ClickName(int track) {
    const CTrack* t = TrackOf(*m_host, track);
    if (!t)
        return;
    const std::string original = t->GetName();
    QString name = QString::fromStdString(original);
    // Keeps the text as the dialog first shows it, to tell afterwards whether the user changed it.
    const QString shown = name;
    CTrackNameDialog dlg(this, &name);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // An untouched name keeps its bytes exactly, whatever encoding the file used.
    m_host->SetTrackName(track, name == shown ? original : name.toStdString());
    UpdateCell(int(ColumnKind::Name), track);
}

void CTrackView::ClickInstrument(int track) {
    const CTrack* t = TrackOf(*m_host, track);
    if (!t)
        return;
    // This is only a notice; the instrument dialog opens anyway.
    if (t->GetChannel() == NO_CHANNEL)
        ReportError("Please note that a channel must be chosen before the instrument will take "
                    "effect.",
                    MB_ICONINFORMATION);
    // The track is looked up again after the notice, so a song that changed meanwhile is not used
    // through a stale pointer.
    t = TrackOf(*m_host, track);
    if (!t)
        return;
    WORD instrument = t->GetInstrument();
    // The dialog may switch m_instrumentMode through its pointer, even when cancelled; the saved
    // value shows whether it did.
    const int mode = m_instrumentMode;
    CInstrumentDialog dlg(this, &instrument, m_host->GetOutput(), t->GetChannel(),
                          &m_instrumentMode);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (mode != m_instrumentMode) {
        // Every instrument cell shows names or numbers as the dialog last chose.
        const int x = m_columns.ColumnLeft(int(ColumnKind::Instrument));
        // The full column height is repainted, because every track's instrument text changes with
        // the mode.
        viewport()->update(QRect(x, 0, m_columns.Column(int(ColumnKind::Instrument)).GetWidth(),
                                 m_geo.clientHeight));
    }
    if (!ok)
        return;
    m_host->SetInstrument(track, instrument);
    UpdateCell(int(ColumnKind::Instrument), track);
}

void CTrackView::ClickChannel(int track) {
    const CTrack* t = TrackOf(*m_host, track);
    if (!t)
        return;
    // "*" stands for NO_CHANNEL in the text given to the dialog and also when that text is read
    // back below.
    QString text =
        t->GetChannel() == NO_CHANNEL ? QStringLiteral("*") : QString::number(t->GetChannel());
    CChannelDialog dlg(this, &text, t->GetInstrument(), m_host->GetOutput());
    if (dlg.exec() != QDialog::Accepted)
        return;
    const int channel = text == QLatin1String("*") ? NO_CHANNEL : DecimalValue(text);
    m_host->SetChannel(track, BYTE(channel));
    UpdateCell(int(ColumnKind::Channel), track);
}

void CTrackView::ClickRecord(int track) {
    // The record track cannot change under a running recording.
    if (m_host->IsRecording())
        return;
    CSong* song = m_host->GetSong();
    if (!song)
        return;
    const CTrack* current = song->GetTrackList().FindRecordTrack();
    const int old = current ? current->GetNumber() : 0;
    // Clicking the record track again clears it; any other track takes over. With track 4
    // recording, a click on 4 sets 0, while a click on 7 sets 7 and repaints both 4 and 7.
    m_host->SetRecordTrack(old == track ? 0 : track);
    // The old track's mark is gone, so its cell needs repainting; 0 means there was no record
    // track.
    if (old)
        UpdateCell(int(ColumnKind::Record), old);
    UpdateCell(int(ColumnKind::Record), track);
}

void CTrackView::ClickPlay(int track) {
    const CTrack* t = TrackOf(*m_host, track);
    if (!t)
        return;
    // Toggles the flag the track holds at this moment, fetched just above.
    m_host->SetPlayFlag(track, !t->GetPlay());
    UpdateCell(int(ColumnKind::Play), track);
}
