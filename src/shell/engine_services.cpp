// The engine the program runs on: the output and input windows over the platform's MIDI
// devices, the song's start and stop, and the metronome click.
#include "shell/services.h"

#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "rtshared/shared_blocks.h"
#include "shell/metronome_click.h"
#include "song/song.h"

namespace {

class CEngineServices final : public IMidiServices,
                              public IPlaybackListener,
                              public IInputObserver {
public:
    ~CEngineServices() override { m_midiIn.SetObserver(nullptr); }

    void SetObserver(IEngineObserver* observer) override { m_pObserver = observer; }
    void SetThruChannel(BYTE channel) override { m_midiIn.SetThruChannel(channel); }
    void SetInputMonitoring(bool on) override { m_midiIn.SetMonitoring(on); }

    int GetOutputDeviceCount() override { return int(midiOutGetNumDevs()); }
    void RescanDevices() override { RescanMidiDevices(); }

    bool GetOutputDeviceName(int id, std::string* name) override {
        MIDIOUTCAPS caps{};
        if (midiOutGetDevCaps(UINT(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        *name = caps.szPname;
        return true;
    }

    EngineResult CreateOutput(int id) override {
        m_midiOut.SetThruReceiver(&m_midiIn);
        return m_midiOut.Create(this, id);
    }
    EngineResult ChangeDevice(int id) override { return m_midiOut.ChangeDevice(id); }

    EngineResult CreateInput(bool withThru) override {
        m_midiIn.SetObserver(this);
        return m_midiIn.Create(m_midiOut.GetSafeHwnd(),
                               withThru ? m_midiOut.GetDeviceHandle() : nullptr);
    }

    bool IsPlaying() override { return m_midiOut.IsPlaying(); }
    bool IsRecording() override { return m_midiIn.IsRecording(); }

    void SetBeep(bool on) override {
        if (on) {
            m_click.Prepare();
            m_midiOut.SetBeep();
        } else {
            m_midiOut.ClearBeep();
        }
    }

    bool Play(CSong& song, const PlayRequest& request) override {
        return song.Play(&m_midiOut, request);
    }
    void PostStart() override { PostMessage(m_midiOut.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0); }
    void Stop(CSong& song) override { song.Stop(&m_midiOut, &m_midiIn); }
    EngineResult StartRecording(CSong& song, WORD measure, DWORD startTick) override {
        // What there is to say about the inputs is said before the take starts, not in a box
        // over a running one.
        if (song.GetTrackList().FindRecordTrack())
            ReportEngineError(m_midiIn.PrepareRecording());
        return song.StartRecording(&m_midiIn, measure, startTick);
    }

    CMidiOutWnd* GetMidiOut() override { return &m_midiOut; }
    CMidiInWnd* GetMidiIn() override { return &m_midiIn; }
    PLAYBACKBLOCK* GetPlaybackBlock() override { return m_midiOut.GetBlock(); }

    // IPlaybackListener: messages of the running playback, on the UI thread.
    void Beep() override { m_click.Click(m_midiOut.IsDownbeat(), m_midiOut.GetBeatHeardNs()); }
    void Click(bool downbeat) override { m_click.Click(downbeat); }
    void OnBeat(BOOL bFirst) override {
        if (m_pObserver)
            m_pObserver->OnBeat(bFirst);
    }
    void LoopBack(DWORD tick) override {
        if (m_pObserver)
            m_pObserver->LoopBack(tick);
    }
    void StopTransport() override {
        if (m_pObserver)
            m_pObserver->StopTransport();
    }

    // IInputObserver: the input window's news, on the UI thread.
    void TakeMerged(WORD track) override {
        if (m_pObserver)
            m_pObserver->TakeMerged(track);
    }
    void InputMessage(DWORD message) override {
        if (m_pObserver)
            m_pObserver->InputMessage(message);
    }

private:
    IEngineObserver* m_pObserver = nullptr;
    CMetronomeClick m_click;
    // The output outlives the input, whose thru sends through it.
    CMidiOutWnd m_midiOut;
    CMidiInWnd m_midiIn;
};

} // namespace

std::unique_ptr<IMidiServices> CreateMidiServices() {
    return std::make_unique<CEngineServices>();
}
