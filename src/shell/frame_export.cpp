// File > Export Audio: the song through the built-in synthesizer into a WAV, FLAC or Ogg
// Vorbis file, with a progress dialog that can cancel.
#include "platform/midi_devices.h"
#include "render/song_render.h"
#include "shell/main_frame.h"
#include "song/song.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressDialog>

void CMainFrame::OnFileExportAudio() {
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        return;
    const std::string title =
        QFileInfo(QString::fromStdString(m_pSong->GetTitle())).completeBaseName().toStdString();
    std::string path;
    if (!m_prompts->GetExportFileName(this, StartFolder(), title + ".wav", &path))
        return;
    const std::optional<AudioFormat> format = AudioFormatForPath(path);
    if (!format)
        return;

    // Modal: nothing else may play while the render runs on the virtual timer.
    QProgressDialog progress(
        tr("Exporting %1...").arg(QFileInfo(QString::fromStdString(path)).fileName()), tr("Cancel"),
        0, 100, this);
    progress.setObjectName("exportProgress");
    progress.setWindowTitle(tr("Export Audio"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    RenderOptions options;
    options.soundFont = GetMidiOptions().soundFont;
    int shown = 0;
    const RenderResult rendered =
        RenderSongToFile(*m_pSong, path, *format, options, [&](double fraction) {
            const int percent = int(fraction * 100.0);
            if (percent != shown) {
                shown = percent;
                progress.setValue(percent);
            }
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    ReportEngineError(rendered.error, path);
    // The song is as it was before: the views only need their position mark back.
    RefreshStatus();
}
