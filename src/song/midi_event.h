// One stored event with its absolute time, and the status-byte helpers.
#pragma once

#include "platform/midi_out.h"
#include "platform/types.h"

#include <cstddef>
#include <cstring>
#include <span>

constexpr BYTE NO_CHANNEL = 127;      // "none" for a channel
constexpr BYTE METRONOME_TRACK = 100; // the temporary metronome track's number
constexpr BYTE STATUS_METRONOME_TICK = 0xF1;
constexpr BYTE STATUS_END_MARKER = 0xFC;
constexpr BYTE END_MARKER_DATA1 = 0xD1;
constexpr BYTE END_MARKER_DATA2 = 0xD2;

// Meta events kept from files that the song itself reads.
constexpr BYTE STATUS_META = 0xFF;
constexpr BYTE META_TRACK_NAME = 0x03;
constexpr BYTE META_END_OF_TRACK = 0x2F;
constexpr BYTE META_TEMPO = 0x51;
constexpr BYTE META_TIME_SIGNATURE = 0x58;

// One stored event, 16 bytes. Most are short MIDI messages (status and up to two data bytes).
// Events read from a file that the song cannot show, meta events (status 0xFF, data 1 = the
// meta type) and system-exclusive events (status 0xF0 or 0xF7), also carry the bytes that
// follow their length in the file, unchanged, so they can be written back as they were.
//
// Those bytes never change once made (SetBytes replaces them as a whole): up to 6 (tempo, meter,
// key, most lyrics) live inside the event, longer ones in one block shared by every copy of the
// event, so an event takes no more room in a list than a plain message and copying it
// (clipboard, undo) does not copy the bytes.
class CMidiEvent {
public:
    static constexpr std::size_t kInlineBytes = 6;

    CMidiEvent() = default;
    CMidiEvent(DWORD time, BYTE status, BYTE data1 = 0, BYTE data2 = 0, BYTE track = 0)
        : m_time(time), m_status(status), m_data1(data1), m_data2(data2), m_track(track) {}
    CMidiEvent(const CMidiEvent& other) noexcept {
        Assign(other);
        if (m_store == kStoreShared)
            AddRef();
    }
    CMidiEvent(CMidiEvent&& other) noexcept {
        Assign(other);
        other.m_store = kStoreNone;
    }
    CMidiEvent& operator=(const CMidiEvent& other) noexcept {
        if (this != &other) {
            if (other.m_store == kStoreShared)
                other.AddRef();
            if (m_store == kStoreShared)
                Release();
            Assign(other);
        }
        return *this;
    }
    CMidiEvent& operator=(CMidiEvent&& other) noexcept {
        if (this != &other) {
            if (m_store == kStoreShared)
                Release();
            Assign(other);
            other.m_store = kStoreNone;
        }
        return *this;
    }
    ~CMidiEvent() {
        if (m_store == kStoreShared)
            Release();
    }

    // A meta event of the given type, or a system-exclusive event (status 0xF0 or 0xF7), with
    // the bytes that follow the event's length in a file. Throws std::bad_alloc.
    static CMidiEvent MakeMeta(DWORD time, BYTE type, std::span<const BYTE> bytes, BYTE track = 0);
    static CMidiEvent MakeSysEx(DWORD time, BYTE status, std::span<const BYTE> bytes,
                                BYTE track = 0);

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

    // A meta or system-exclusive event kept from a file: not a message for the output.
    BOOL HasBytes() const { return m_store != kStoreNone; }
    BOOL IsMeta() const { return HasBytes() && m_status == STATUS_META; }
    BOOL IsMeta(BYTE type) const { return IsMeta() && m_data1 == type; }
    BOOL IsSysEx() const { return HasBytes() && m_status != STATUS_META; }
    BYTE GetMetaType() const { return m_data1; }
    // The kept bytes; empty for a short message.
    std::span<const BYTE> GetBytes() const;
    // Replaces the kept bytes of a meta or system-exclusive event. Throws std::bad_alloc.
    void SetBytes(std::span<const BYTE> bytes);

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
               m_data2 == END_MARKER_DATA2 && !HasBytes();
    }

    // Every field and the kept bytes agree.
    bool operator==(const CMidiEvent& other) const;

private:
    struct SharedBytes; // reference-counted block of the longer byte strings

    static constexpr BYTE kStoreNone = 0;      // a short message
    static constexpr BYTE kStoreShared = 0xFF; // the block's address is in m_inline
    // 1 to kInlineBytes + 1: that many bytes minus one live in m_inline.

    SharedBytes* Block() const;
    void SetBlock(SharedBytes* block);
    void AddRef() const noexcept;
    void Release() noexcept;
    // Every field and the bytes' place, without counting a shared block's new user.
    void Assign(const CMidiEvent& other) noexcept {
        m_time = other.m_time;
        m_status = other.m_status;
        m_data1 = other.m_data1;
        m_data2 = other.m_data2;
        m_track = other.m_track;
        m_playChannel = other.m_playChannel;
        m_store = other.m_store;
        std::memcpy(m_inline, other.m_inline, kInlineBytes);
    }

    DWORD m_time = 0;
    BYTE m_status = 0;
    BYTE m_data1 = 0;
    BYTE m_data2 = 0;
    BYTE m_track = 0;
    BYTE m_playChannel = NO_CHANNEL;
    BYTE m_store = kStoreNone;
    // The inline bytes, or the shared block's address in 48 bits (all a user-space address of
    // the platforms we build for takes), meaningful only as m_store says.
    BYTE m_inline[kInlineBytes] = {};
};

// Data bytes that follow a status byte (0 for a data byte or an unknown system message).
BYTE DataByteCount(BYTE status);
BOOL IsChannelStatus(BYTE byte);
// Program change for program 1-128 on channel 1-16.
UINT SendProgramChange(HMIDIOUT hmo, WORD program, WORD channel);
