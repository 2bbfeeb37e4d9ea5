// Opening and closing the playback window's output device.
#include "playback/midi_out_wnd.h"

#include "platform/report.h"

BOOL CMidiOutWnd::OpenDevice(int device) {
    if (device == NO_DEVICE)
        return FALSE;
    ReportError("No MIDI output device is available.");
    return FALSE;
}

void CMidiOutWnd::CloseDevice() {
    if (m_hmo)
        m_hmo->Reset();
    m_hmo = nullptr;
    m_ownsDevice = false;
}

BOOL CMidiOutWnd::ChangeDevice(int device) {
    CloseDevice();
    return OpenDevice(device);
}
