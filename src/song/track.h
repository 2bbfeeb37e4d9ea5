// One numbered track of the song: its properties and its events.
#pragma once

#include "song/event_list.h"

#include <string>

class CSong;

class CTrack {
public:
    explicit CTrack(CSong* song = nullptr) : m_pSong(song) {}
    CTrack(const CTrack&) = delete;
    CTrack& operator=(const CTrack&) = delete;

    WORD GetNumber() const { return m_number; }
    void SetNumber(WORD n) { m_number = n; }

    // Marks this the record track (the program puts MIDI thru on its channel).
    void SetRecord();
    void ClearRecord() { m_record = FALSE; }
    BOOL GetRecord() const { return m_record; }

    void SetPlay() { m_play = TRUE; }
    void ClearPlay() { m_play = FALSE; }
    BOOL GetPlay() const { return m_play; }

    void SetChannel(BYTE channel, BOOL markChanged);
    BYTE GetChannel() const { return m_channel; }
    void SetInstrument(WORD n);
    WORD GetInstrument() const { return m_instrument; }
    void SetName(const std::string& name);
    std::string GetName() const { return m_name; }

    DWORD GetEventCount() const { return DWORD(m_events.GetCount()); }
    // Events other than the meta and system-exclusive events kept from a file.
    DWORD GetMessageCount() const;
    // The n-th event counting from 1; nullptr when n is 0 or beyond the count.
    CMidiEvent* GetEvent(DWORD n);
    CEventList& GetEventList() { return m_events; }
    const CEventList& GetEventList() const { return m_events; }

    // Time of the last event + 1; 0 for an empty track.
    DWORD GetEndTime() const;
    BOOL HasEventAfter(DWORD t) const;
    CMidiEvent* FindFirstOfKind(BYTE status);
    // Adds delta (wrapping) to every event at or after t; order is not touched.
    void ShiftFrom(DWORD t, DWORD delta);
    // Deletes the region's content; every removed note on takes its note off along.
    void ClearRange(DWORD from, DWORD to);

    // A blank track (unnamed, no instrument, no events) is not saved at the end of a song.
    bool IsBlank() const { return m_name == " " && m_instrument == 0 && m_events.IsEmpty(); }

    CSong* GetSong() const { return m_pSong; }
    void SetSong(CSong* song) { m_pSong = song; }

private:
    void MarkChanged();

    WORD m_number = 0;
    BOOL m_record = FALSE;
    BOOL m_play = FALSE;
    CEventList m_events;
    BYTE m_channel = NO_CHANNEL;
    WORD m_instrument = 0;
    std::string m_name = " ";
    CSong* m_pSong = nullptr;
};
