// The Edit clipboard: whole measures of consecutive tracks, one event list per copied track,
// with times relative to the first tick of the copied region.
#pragma once

#include "song/event_list.h"

#include <cstddef>
#include <list>
#include <vector>

class CSong;
class CTrack;

class CMeasureClip {
public:
    // An owning clip (the Edit clipboard) keeps every list it holds as its own. A non-owning
    // clip (the merge of a recording) only refers to the lists handed to it with AddTakeList;
    // their owner keeps them alive while the clip holds them, and they are not lists of the
    // song they are pasted into. Lists the clip builds itself
    // (copy and cut) are always its own, so neither kind leaks or frees a list twice.
    explicit CMeasureClip(BOOL ownsLists = TRUE) : m_ownsLists(ownsLists) {}
    CMeasureClip(const CMeasureClip&) = delete;
    CMeasureClip& operator=(const CMeasureClip&) = delete;
    // No wait cursor here: the program-wide clip goes after the windows at exit.
    ~CMeasureClip() { Clear(); }

    // The region's tracks and measures count from 1 and are inclusive. A region whose first
    // measure is 0 or lies after its last covers no ticks: the clip gets one empty list per
    // track and the song is left alone.
    void CopyRegion(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                    DWORD lastMeasure);
    // Copy, then delete the region's content; later events stay where they are. Note offs of
    // notes begun before the region stay.
    void CutLeaveHole(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                      DWORD lastMeasure);
    // Cut, then move every later event of the region's tracks back by the region's length.
    // The note offs that stayed inside the region (ends of notes begun before it) move to the
    // region's first tick, so those notes end where the hole closed and time order holds.
    void CutDeleteHole(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                       DWORD lastMeasure);

    // Replaces the ticks of the clip's length from the measure's first tick on, in consecutive
    // tracks from firstTrack (up to track 99), by the clip's lists. The clip is unchanged.
    // Events of one tick keep their order and go before the destination's own events of that
    // tick, after its note offs. FALSE, with the song untouched, when the measure is 0 or the
    // pasted events would lie beyond the last tick a song can hold.
    [[nodiscard]] BOOL Paste(CSong& song, WORD firstTrack, DWORD measure);
    // Paste count times at measure, measure + k, measure + 2k, ... with k = GetMeasureCount.
    // Stops at the first paste that does not fit and returns FALSE; the pastes before it stay.
    [[nodiscard]] BOOL PasteRepeatedly(CSong& song, WORD firstTrack, DWORD measure, DWORD count);

    // Measures the clip covers under the song's current time signature; 0 for no length.
    DWORD GetMeasureCount(const CSong& song) const;
    // Forgets every list; the lists the clip owns are deleted with their events.
    void DeleteAll();

    // Hands a recorded take to the clip (the track's own list, not a copy; an owning clip
    // takes a copy instead) and sets the length to the take's end time.
    void AddTakeList(CTrack& track);

    BOOL OwnsLists() const { return m_ownsLists; }
    DWORD GetLength() const { return m_length; }
    std::size_t GetListCount() const { return m_lists.size(); }
    BOOL IsEmpty() const { return m_lists.empty(); }
    CEventList& GetList(std::size_t i) { return *m_lists[i]; }
    const CEventList& GetList(std::size_t i) const { return *m_lists[i]; }

private:
    void Clear();
    CEventList& NewList();

    std::vector<CEventList*> m_lists; // in track order
    std::list<CEventList> m_ownLists; // storage of the lists that are the clip's own
    DWORD m_length = 0;
    BOOL m_ownsLists;
};
