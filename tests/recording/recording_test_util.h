// Helpers shared by the recording tests.
#pragma once

#include "platform/report.h"
#include "song/song.h"

#include <string>
#include <vector>

// Collects what would have been shown to the user.
class CapturedErrors final : public ErrorReporter {
public:
    CapturedErrors() { m_previous = SetErrorReporter(this); }
    ~CapturedErrors() override { SetErrorReporter(m_previous); }
    void Error(const std::string& text, unsigned) override { texts.push_back(text); }
    void OutOfMemory() override { texts.push_back("Out of Memory"); }
    std::vector<std::string> texts;

private:
    ErrorReporter* m_previous = nullptr;
};

inline CMidiEvent NoteOn(DWORD t, BYTE key, BYTE track = 1, BYTE velocity = 100) {
    return CMidiEvent(t, 0x90, key, velocity, track);
}
inline CMidiEvent NoteOff(DWORD t, BYTE key, BYTE track = 1) {
    return CMidiEvent(t, 0x80, key, 0x40, track);
}

// (time, status, key) of every event of a track, in list order.
struct Ev {
    DWORD time;
    BYTE status;
    BYTE key;
    bool operator==(const Ev&) const = default;
};
inline std::vector<Ev> Events(const CTrack& track) {
    std::vector<Ev> out;
    for (const CMidiEvent& e : track.GetEventList())
        out.push_back({e.GetTime(), e.GetStatus(), e.GetData1()});
    return out;
}

inline void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{" << e.time << ", 0x" << std::hex << int(e.status) << std::dec << ", " << int(e.key)
        << "}";
}
