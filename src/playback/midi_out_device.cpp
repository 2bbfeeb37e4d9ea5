// Opening and closing the playback window's output device.
#include "playback/midi_out_wnd.h"

#include "platform/report.h"
#include "song/song_hooks.h"

#include <utility>

EngineResult CMidiOutWnd::MidiError(UINT err) {
    char text[256] = {};
    midiOutGetErrorText(err, text, sizeof text);
    return {EngineError::OutputDevice, std::string(text)};
}

void CMidiOutWnd::ReportMidiError(UINT err) {
    const EngineResult error = MidiError(err);
    ReportError(error.text, MB_ICONHAND);
}

// Device -2 (none) fails before anything changes, so the current handle stays. The mapper's -1 is
// turned into MIDI_MAPPER; any other number is passed on as a device index.
EngineResult CMidiOutWnd::OpenDevice(int device) {
    if (device == NO_DEVICE)
        return EngineError::NoOutputDevice;
    HMIDIOUT hmo = nullptr;
    const UINT err = midiOutOpen(&hmo, device == MIDI_MAPPER_DEVICE ? MIDI_MAPPER : UINT(device));
    if (err != MMSYSERR_NOERROR) {
        // Cleared on failure, so CloseDevice and ResetDevice then do nothing.
        m_hmo = nullptr;
        return MidiError(err);
    }
    m_hmo = hmo;
    m_ownsDevice = true;
    // Open but not heard (the built-in synthesizer without sound): said rather than played in
    // silence.
    if (std::string why = hmo->SilenceReason(); !why.empty())
        return {EngineError::OutputSilent, std::move(why)};
    return {};
}

void CMidiOutWnd::CloseDevice() {
    if (!m_hmo)
        return;
    // A device opened here is reset and closed. A port the caller owns is only reset and stays
    // open.
    if (m_ownsDevice) {
        UINT err = midiOutReset(m_hmo);
        if (err != MMSYSERR_NOERROR)
            ReportMidiError(err);
        err = midiOutClose(m_hmo);
        if (err != MMSYSERR_NOERROR)
            ReportMidiError(err);
    } else {
        m_hmo->Reset();
    }
    // Cleared even when the reset or close reported an error.
    m_hmo = nullptr;
    m_ownsDevice = false;
}

void CMidiOutWnd::ResetDevice() {
    if (!m_hmo)
        return;
    // A port the caller opened is not in the device table: reset it directly.
    if (m_ownsDevice)
        midiOutReset(m_hmo);
    else
        m_hmo->Reset();
}

EngineResult CMidiOutWnd::ChangeDevice(int device) {
    {
        CWaitCursor wait;
        ResetDevice();
    }
    // The thru input loses the handle before it is closed. If the close fails, it gets the old
    // handle back and the device stays as it was.
    if (m_pThruReceiver)
        m_pThruReceiver->SetThruDevice(nullptr);
    if (m_hmo && m_ownsDevice) {
        const UINT err = midiOutClose(m_hmo);
        if (err != MMSYSERR_NOERROR) {
            if (m_pThruReceiver)
                m_pThruReceiver->SetThruDevice(m_hmo);
            return MidiError(err);
        }
    }
    // A caller-owned port is dropped here without being closed.
    m_hmo = nullptr;
    m_ownsDevice = false;
    EngineResult opened = OpenDevice(device);
    // Hands the thru input the new handle, which is null when the open failed.
    if (m_pThruReceiver)
        m_pThruReceiver->SetThruDevice(m_hmo);
    return opened;
}
