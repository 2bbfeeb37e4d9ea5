// One stored MIDI message with its absolute time, and the status-byte helpers.
#pragma once

#include "platform/midi_out.h"
#include "platform/types.h"

constexpr BYTE NO_CHANNEL = 127;     // "none" for a channel
constexpr BYTE METRONOME_TRACK = 100; // the temporary metronome track's number
constexpr BYTE STATUS_METRONOME_TICK = 0xF1;
constexpr BYTE STATUS_END_MARKER = 0xFC;
constexpr BYTE END_MARKER_DATA1 = 0xD1;
constexpr BYTE END_MARKER_DATA2 = 0xD2;

class CMidiEvent {
public:
    CMidiEvent() = default;
    CMidiEvent(DWORD time, BYTE status, BYTE data1 = 0, BYTE data2 = 0, BYTE track = 0)
        : m_time(time), m_status(status), m_data1(data1), m_data2(data2), m_track(track) {}

    DWORD GetTime() const { return m_time; }
    void SetTime(DWORD t) { m_time = t; }
    BYTE GetStatus() const { return m_status; }
    void SetStatus(BYTE s) { m_status = s; }
    BYTE GetData1() const { return m_data1; }
    void SetData1(BYTE d) { m_data1 = d; }
    BYTE GetData2() const { return m_data2; }
    void SetData2(BYTE d) { m_data2 = d; }
    BYTE GetTrack() const { return m_track; }
    void SetTrack(BYTE t) { m_track = t; }
    BYTE GetPlayChannel() const { return m_playChannel; }
    void SetPlayChannel(BYTE c) { m_playChannel = c; }
    void ClearPlayChannel() { m_playChannel = NO_CHANNEL; }
    BOOL HasNoPlayChannel() const { return m_playChannel == NO_CHANNEL; }

    // Same message kind: the status bytes' high nibbles agree.
    BOOL IsSameKind(BYTE status) const { return ((m_status ^ status) & 0xF0) == 0; }
    // Judged by status and velocity only; the channel plays no part.
    BOOL IsNoteOn() const { return (m_status & 0xF0) == 0x90 && m_data2 != 0; }
    BOOL IsNoteOff() const {
        return (m_status & 0xF0) == 0x80 || ((m_status & 0xF0) == 0x90 && m_data2 == 0);
    }
    // The end-of-song marker is known by its whole message, so a recorded 0xFC is not one.
    BOOL IsEndMarker() const {
        return m_status == STATUS_END_MARKER && m_data1 == END_MARKER_DATA1 &&
               m_data2 == END_MARKER_DATA2;
    }

    bool operator==(const CMidiEvent&) const = default;

private:
    DWORD m_time = 0;
    BYTE m_status = 0;
    BYTE m_data1 = 0;
    BYTE m_data2 = 0;
    BYTE m_track = 0;
    BYTE m_playChannel = NO_CHANNEL;
};

// Data bytes that follow a status byte (0 for a data byte or an unknown system message).
BYTE DataByteCount(BYTE status);
BOOL IsChannelStatus(BYTE byte);
// Program change for program 1-128 on channel 1-16.
UINT SendProgramChange(HMIDIOUT hmo, WORD program, WORD channel);
