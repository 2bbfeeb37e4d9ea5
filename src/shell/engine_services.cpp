// The engine the program runs on: the output and input windows over the platform's MIDI
// devices, the song's start and stop, and the metronome click.
#include "shell/services.h"

#include "platform/messages.h"
#include "platform/midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "shell/main_frame.h"
#include "shell/metronome_click.h"
#include "shell/views.h"
#include "song/song.h"

#include <QWidget>

namespace {

constexpr UINT WM_START_PLAYBACK = WM_USER + 3;

// The record track's row changed after a take was merged.
void RedrawRecordTrack(WORD track) {
    if (!g_pTrackView)
        return;
    g_pTrackView->InvalidateTrackRow(track);
    if (QWidget* w = g_pTrackView->GetWindow())
        w->repaint();
}

// The on-screen keyboard plays on the record track's channel (1-16; 127 is none).
void SetKeyboardChannel(BYTE channel) {
    if (g_pKeyboardWnd && channel >= 1 && channel <= 16)
        g_pKeyboardWnd->SetChannel(BYTE(channel - 1));
}

class CEngineServices final : public IMidiServices, public IPlaybackListener {
public:
    ~CEngineServices() override {
        if (g_pMidiInWnd == &m_midiIn)
            g_pMidiInWnd = nullptr;
    }

    int GetOutputDeviceCount() override { return int(midiOutGetNumDevs()); }

    bool GetOutputDeviceName(int id, std::string* name) override {
        MIDIOUTCAPS caps{};
        if (midiOutGetDevCaps(UINT(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        *name = caps.szPname;
        return true;
    }

    BOOL CreateOutput(int id) override {
        m_midiOut.SetThruReceiver(&m_midiIn);
        return m_midiOut.Create(this, id);
    }
    BOOL ChangeDevice(int id) override { return m_midiOut.ChangeDevice(id); }

    void CreateInput(bool withThru) override {
        m_midiIn.SetTakeMergedHook(&RedrawRecordTrack);
        m_midiIn.SetKeyboardChannelHook(&SetKeyboardChannel);
        m_midiIn.Create(m_midiOut.GetSafeHwnd(), withThru ? m_midiOut.GetDeviceHandle() : nullptr);
        g_pMidiInWnd = &m_midiIn;
    }

    BOOL IsPlaying() override { return m_midiOut.IsPlaying(); }
    BOOL IsRecording() override { return m_midiIn.IsRecording(); }

    void SetBeep(BOOL on) override {
        if (on) {
            m_click.Prepare();
            m_midiOut.SetBeep();
        } else {
            m_midiOut.ClearBeep();
        }
    }

    BOOL Play(CSong& song, BOOL beep, BOOL recording, DWORD startTick) override {
        return song.Play(&m_midiOut, beep, recording, startTick);
    }
    void PostStart() override { PostMessage(m_midiOut.GetSafeHwnd(), WM_START_PLAYBACK, 0, 0); }
    void Stop(CSong& song) override { song.Stop(&m_midiOut, &m_midiIn); }
    void StartRecording(CSong& song, WORD measure, DWORD startTick) override {
        song.StartRecording(&m_midiIn, measure, startTick);
    }

    CMidiOutWnd* GetMidiOut() override { return &m_midiOut; }
    CMidiInWnd* GetMidiIn() override { return &m_midiIn; }
    PLAYBACKBLOCK* GetPlaybackBlock() override { return m_midiOut.GetBlock(); }

    // IPlaybackListener: messages of the running playback, on the UI thread.
    void Beep() override { m_click.Click(); }
    void OnBeat(BOOL bFirst) override {
        if (CMainFrame* frame = GetMainFrame())
            frame->OnBeat(bFirst);
    }
    void StopTransport() override {
        if (CMainFrame* frame = GetMainFrame())
            frame->StopTransport();
    }

private:
    CMetronomeClick m_click;
    // The output outlives the input, whose thru sends through it.
    CMidiOutWnd m_midiOut;
    CMidiInWnd m_midiIn;
};

} // namespace

std::unique_ptr<IMidiServices> CreateMidiServices() {
    return std::make_unique<CEngineServices>();
}
