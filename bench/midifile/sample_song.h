// The large song the file benchmarks read and write: format 1, 16 tracks, 1,000,000 note
// events (note on and note off, varied delta times). With `kept`, 10% more meta and
// system-exclusive events are mixed into the same notes (lyrics, markers and SysEx messages in
// turn), which the song keeps: their cost should stay near their share.
#pragma once

#include "platform/types.h"

#include <memory>

class CSong;

constexpr int kSampleTracks = 16;
constexpr DWORD kSampleEvents = 1000000;

std::unique_ptr<CSong> MakeSampleSong(bool kept);
DWORD SampleEventCount(bool kept);
