/*
 * Forwards keyboard notes to the engine: each message goes straight to the output device when
 * there is one, and joins the take only while the input window records.
 */
#include "keyboard/keyboard_host.h"

#include "platform/midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"

void CEngineKeyboardHost::SendShortMsg(DWORD message) {
    CMidiOutWnd* out = m_output ? m_output() : nullptr;
    if (out && out->GetDeviceHandle())
        midiOutShortMsg(out->GetDeviceHandle(), message); // a lost note is not worth a message
}

void CEngineKeyboardHost::RecordShortMsg(DWORD message) {
    CMidiInWnd* in = m_input ? m_input() : nullptr;
    if (in && in->IsRecording())
        in->AddPlayedMessage(message);
}
