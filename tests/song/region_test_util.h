// Small event fixtures for the region-editing tests.
#pragma once

#include "song/song.h"

#include <ostream>
#include <vector>

// Plain copy of one event's time, status and two data bytes; the defaulted == lets EXPECT_EQ
// compare whole Events vectors element by element.
struct Ev {
    DWORD time;
    BYTE status, data1, data2;
    bool operator==(const Ev&) const = default;
};
using Events = std::vector<Ev>;

// Lets gtest print events when a comparison fails; the status is shown in hex and std::dec is
// restored before the data bytes.
inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.time << " " << std::hex << int(e.status) << std::dec << " "
              << int(e.data1) << " " << int(e.data2) << "}";
}

inline Ev On(DWORD t, BYTE key, BYTE velocity = 100) {
    return {t, 0x90, key, velocity};
}
inline Ev Off(DWORD t, BYTE key) {
    return {t, 0x80, key, 0};
}
inline Ev Cc(DWORD t, BYTE value) {
    return {t, 0xB0, 7, value};
}

// Appends in vector order, passing the track's own number, cut to a BYTE, as each event's last
// constructor argument.
inline void Fill(CTrack& track, const Events& events) {
    for (const Ev& e : events)
        track.GetEventList().AddTail(
            CMidiEvent(e.time, e.status, e.data1, e.data2, BYTE(track.GetNumber())));
}

inline Events Contents(const CEventList& list) {
    Events out;
    for (const CMidiEvent& e : list)
        out.push_back({e.GetTime(), e.GetStatus(), e.GetData1(), e.GetData2()});
    return out;
}
