// The invisible "MidiIn Window": owns the MIDI input devices and their blocks, echoes input
// to the thru output (through liblistencb.so) and turns buffered input into take events while
// a recording runs.
#pragma once

#include "platform/messages.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "recording/input_ring.h"
#include "song/transport.h"

class CEventList;

// Devices from number 16 on are not used.
constexpr UINT MAX_INPUT_DEVICES = 16;

class CMidiInWnd final : public CMessageTarget, public IRecordingInput {
public:
    // Becomes the receiver of the record track's channel (the song's setThruChannel hook).
    CMidiInWnd();
    ~CMidiInWnd() override;

    // Opens and starts every input device (at most 16) with thru to hmoThru. playbackWnd
    // receives the start message (WM_USER+3) when a recording starts. TRUE when every device
    // was opened and started; FALSE silently when there is no input device or one could not
    // be opened (the others are open and started all the same).
    BOOL Create(HWND playbackWnd, HMIDIOUT hmoThru);

    BOOL StartRecording(CEventList* take, WORD numerator, WORD denominator, WORD tempo,
                        WORD recordTrack) override;
    void StopRecording() override;
    BOOL IsRecording() const override { return m_bRecording; }
    WORD GetRecordTrackNumber() const override { return m_recordTrackNumber; }
    // GetTickCount when the recording started (the on-screen keyboard stamps its notes
    // against it).
    DWORD GetStartTickCount() const { return m_dwStartTicks; }

    // The take replaces the record track's span (CTrackList::MergeTake); "Out of Memory" when
    // memory runs out on the way.
    void MergeTake(CTrackList& tracks) override;
    // The record track's row needs redrawing (the Track View installs the hook).
    void TakeMerged(WORD recordTrack) override;
    void SetTakeMergedHook(void (*hook)(WORD recordTrack)) { m_takeMergedHook = hook; }

    // Adds one record to the take at its time stamp; keeps the take in time order when a
    // record of another device arrives late. Throws std::bad_alloc when memory runs out.
    void AddRecordedEvent(const INPUTREC& rec);
    // Thru channel of every device (1-16, or 127 for none); the Keyboard window is told too.
    void SetThruChannel(BYTE channel);
    BYTE GetThruChannel() const { return m_thruChannel; }
    // New output for MIDI thru (the output window's ChangeDevice hands it over). Returns once
    // no input callback can still send to the previous output.
    void SetThruDevice(HMIDIOUT hmo) override;
    HMIDIOUT GetThruDevice() const { return m_hmoThru; }
    // Called with the thru channel whenever it changes (the Keyboard window plays on it).
    void SetKeyboardChannelHook(void (*hook)(BYTE channel)) { m_keyboardChannelHook = hook; }

    // WM_USER: reads every device's ring, oldest time stamp first.
    void OnInput();
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT GetOpenDeviceCount() const;
    // The block of device i, or nullptr when it is not open (for tests and the benchmark).
    INPUTBLOCK* GetBlock(UINT i) const { return i < MAX_INPUT_DEVICES ? m_lpBlocks[i] : nullptr; }

private:
    BOOL OpenDevice(UINT i);
    void CloseDevices();
    void DiscardInput();

    INPUTBLOCK* m_lpBlocks[MAX_INPUT_DEVICES] = {};
    HMIDIIN m_hmi[MAX_INPUT_DEVICES] = {};
    UINT m_nDevices = 0;
    CEventList* m_pTake = nullptr;
    BOOL m_bRecording = FALSE;
    DWORD m_dwStartTicks = 0;
    WORD m_numerator = 4;
    WORD m_denominator = 4;
    WORD m_tempo = 120;
    HMIDIOUT m_hmoThru = nullptr;
    WORD m_recordTrackNumber = 0;
    HWND m_hwndPlayback = 0;
    BYTE m_thruChannel = 1;
    void (*m_keyboardChannelHook)(BYTE) = nullptr;
    void (*m_takeMergedHook)(WORD) = nullptr;
};
