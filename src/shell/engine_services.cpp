// The engine the program runs on: the output window over the platform's MIDI devices, the
// song's start and stop, and the metronome click.
#include "shell/services.h"

#include "platform/messages.h"
#include "platform/midi_out.h"
#include "platform/report.h"
#include "playback/midi_out_wnd.h"
#include "shell/main_frame.h"
#include "shell/metronome_click.h"
#include "song/song.h"

namespace {

constexpr UINT WM_START_PLAYBACK = WM_USER + 3;

class CEngineServices final : public IMidiServices, public IPlaybackListener {
public:
    int GetOutputDeviceCount() override { return int(midiOutGetNumDevs()); }

    bool GetOutputDeviceName(int id, std::string* name) override {
        MIDIOUTCAPS caps{};
        if (midiOutGetDevCaps(UINT(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        *name = caps.szPname;
        return true;
    }

    BOOL CreateOutput(int id) override { return m_midiOut.Create(this, id); }
    BOOL ChangeDevice(int id) override { return m_midiOut.ChangeDevice(id); }
    void CreateInput(bool) override {}

    BOOL IsPlaying() override { return m_midiOut.IsPlaying(); }
    BOOL IsRecording() override { return FALSE; }

    void SetBeep(BOOL on) override {
        if (on)
            m_midiOut.SetBeep();
        else
            m_midiOut.ClearBeep();
    }

    BOOL Play(CSong& song, BOOL beep, BOOL recording, DWORD startTick) override {
        return song.Play(&m_midiOut, beep, recording, startTick);
    }

    void PostStart() override { PostMessage(m_midiOut.GetSafeHwnd(), WM_START_PLAYBACK, 0, 0); }

    void Stop(CSong& song) override { song.Stop(&m_midiOut, nullptr); }

    void StartRecording(CSong&, WORD) override {
        ReportError("Recording needs the MIDI input side, which this build does not include.",
                    MB_ICONHAND);
    }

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
    CMidiOutWnd m_midiOut;
};

} // namespace

std::unique_ptr<IMidiServices> CreateMidiServices() {
    return std::make_unique<CEngineServices>();
}
