/*
 * Adapts the main frame to the Track View's host interface and creates the view in the frame's MDI
 * area. CFrameHost forwards queries and most edits to CMainFrame. For the play flag and the
 * instrument, it also writes the value into the playback block's per-track atomics when a block
 * exists, so a playing song follows the change. Instrument and name edits mark the song modified.
 * CreateTrackView hands the view its host, wraps it in an MDI sub-window and installs the view as
 * that window's event filter.
 */
#include "trackview/frame_host.h"

#include "playback/midi_out_wnd.h"
#include "rtshared/shared_blocks.h"
#include "shell/main_frame.h"
#include "song/song.h"
#include "trackview/track_view.h"

#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// The frame as the Track View sees it.
class CFrameHost final : public ITrackViewHost {
public:
    explicit CFrameHost(CMainFrame& frame) : m_frame(frame) {}

    CSong* GetSong() override { return m_frame.GetSong(); }
    // Running means playing or recording; with no MIDI services, it is neither.
    bool IsRunning() override {
        IMidiServices* midi = m_frame.GetMidi();
        return midi && (midi->IsPlaying() || midi->IsRecording());
    }
    bool IsRecording() override {
        IMidiServices* midi = m_frame.GetMidi();
        return midi && midi->IsRecording();
    }
    HMIDIOUT GetOutput() override {
        CMidiOutWnd* out = m_frame.GetMidiOut();
        // Without an output window there is no device handle.
        return out ? out->GetDeviceHandle() : nullptr;
    }
    CEngineEvents* GetEvents() override { return m_frame.GetEngineEvents(); }

    void MoveToMeasure(int measure) override { m_frame.MoveToMeasure(measure); }
    void SetRecordTrack(int track) override { m_frame.SetRecordTrack(track); }
    void SetPlayFlag(int track, bool play) override {
        // Unknown tracks are ignored, and the block is written only for tracks 1 to 99.
        CTrack* t = Track(track);
        if (!t)
            return;
        if (play)
            t->SetPlay();
        else
            t->ClearPlay();
        // A playing song hears the change at once: the output callback reads the flag as
        // it sends.
        if (PLAYBACKBLOCK* block = m_frame.GetPlaybackBlock())
            block->fPlay[track].store(play ? 1 : 0, std::memory_order_relaxed);
    }
    void SetInstrument(int track, WORD instrument) override {
        CTrack* t = Track(track);
        if (!t)
            return;
        // Only the low byte reaches the playback block, so instrument 0x0105 plays as 5 while the
        // song keeps the whole WORD.
        t->SetInstrument(instrument);
        if (PLAYBACKBLOCK* block = m_frame.GetPlaybackBlock())
            block->bInstrument[track].store(BYTE(instrument & 0xFF), std::memory_order_relaxed);
        m_frame.SongModified();
    }
    // Unlike the play flag and instrument, the channel change is left entirely to the frame.
    void SetChannel(int track, BYTE channel) override { m_frame.SetTrackChannel(track, channel); }
    void SetTrackName(int track, const std::string& name) override {
        if (CTrack* t = Track(track)) {
            t->SetName(name);
            m_frame.SongModified();
        }
    }
    void RunCommand(int id) override { m_frame.OnCommand(id); }

private:
    CTrack* Track(int track) {
        CSong* song = m_frame.GetSong();
        // No song, or a number outside 1 to 99, gives null, which every setter above treats as
        // nothing to do.
        return song && track >= 1 && track <= 99 ? song->GetTrack(WORD(track)) : nullptr;
    }

    CMainFrame& m_frame;
};

} // namespace

ITrackView* CreateTrackView(CMainFrame& frame) {
    QMdiArea* area = frame.GetMdiArea();
    if (!area)
        return nullptr;
    // The view takes ownership of its host through the unique_ptr.
    auto* view = new CTrackView(std::make_unique<CFrameHost>(frame));
    QMdiSubWindow* sub = area->addSubWindow(view);
    sub->setObjectName(QStringLiteral("trackViewWindow"));
    sub->setWindowTitle(QStringLiteral("Track View"));
    sub->setWindowIcon(QIcon(QStringLiteral(":/cantorix/trackview.svg")));
    // The view sees the sub-window's events first, through its eventFilter.
    sub->installEventFilter(view);
    // The sub-window takes the view along when it goes.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    return view;
}
