// Feeds arbitrary bytes to the Standard MIDI File reader. Any crash, leak, sanitizer report,
// hang or runaway allocation is a bug.
#include "midifile/midi_file.h"
#include "song/song.h"

#include <cstddef>
#include <cstdint>

// The reader shows nothing: what went wrong is its result, which is ignored here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSong song;
    song.InitNew();
    CMidiFile file;
    file.ReadMemory(song, data, size);
    // Whatever loaded must be a valid song: events in time order, the conductor's too, and
    // its tempo map defined at every tick.
    for (WORD t = 1; t <= MAX_TRACKS; ++t) {
        if (!song.GetTrack(t)->GetEventList().IsTimeOrdered())
            __builtin_trap();
    }
    if (!song.GetConductor().IsTimeOrdered())
        __builtin_trap();
    const CTempoMap map = song.GetTempoMap();
    const DWORD end = song.GetTrackList().GetEndTime();
    if (map.NanosecondsToTick(map.TickToNanoseconds(end)) != end)
        __builtin_trap();
    return 0;
}
