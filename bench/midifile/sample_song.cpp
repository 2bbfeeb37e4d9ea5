/*
 * Builds the benchmark song. Each track gets a run of note-on and zero-velocity note-off pairs on
 * its own channel at rising times. With `kept`, one lyric, marker or SysEx event follows every
 * fifth note on. SampleEventCount gives the per-song event total that the benchmarks report.
 */
#include "sample_song.h"

#include "song/song.h"

namespace {

// One kept event in ten: a lyric, a marker or a SysEx message in turn.
CMidiEvent KeptEvent(DWORD n, DWORD time, BYTE track) {
    static const BYTE lyric[] = {'l', 'a'};
    static const BYTE marker[] = {'V', 'e', 'r', 's', 'e', ' ', 'n', 'u', 'm', 'b', 'e', 'r'};
    static const BYTE sysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    // The counter runs on across tracks, so the rotation does not restart for each track.
    switch (n % 3) {
    case 0:
        return CMidiEvent::MakeMeta(time, 0x05, lyric, track);
    case 1:
        return CMidiEvent::MakeMeta(time, 0x06, marker, track);
    default:
        return CMidiEvent::MakeSysEx(time, 0xF0, sysex, track);
    }
}

} // namespace

std::unique_ptr<CSong> MakeSampleSong(bool kept) {
    auto song = std::make_unique<CSong>();
    song->InitNew();
    // 1,000,000 / 16 = 62,500 events per track. Because i steps by 2, that makes 31,250 pairs.
    const DWORD perTrack = kSampleEvents / kSampleTracks;
    DWORD keptCount = 0;
    for (int t = 1; t <= kSampleTracks; ++t) {
        CEventList& list = song->GetTrack(WORD(t))->GetEventList();
        DWORD time = 0;
        for (DWORD i = 0; i < perTrack; i += 2) {
            // The note stays within 36..83. For example, t=1 and i=2 give 36 + 15 = 51.
            const BYTE note = BYTE(36 + (i * 7 + DWORD(t)) % 48);
            list.AddTail(CMidiEvent(time, BYTE(0x90 + (t - 1)), note, 100, BYTE(t)));
            // Since i is even, this holds on every fifth pair: 6,250 per track and 100,000 in all,
            // which matches SampleEventCount.
            if (kept && i % 10 == 0)
                list.AddTail(KeptEvent(keptCount++, time, BYTE(t)));
            // The off time is 60..108 ticks later. The next note on comes at least 120 ticks
            // later, so appending keeps each track in time order.
            list.AddTail(CMidiEvent(time + 60 + i % 50, BYTE(0x90 + (t - 1)), note, 0, BYTE(t)));
            time += 120 + (i % 3) * 60;
        }
    }
    return song;
}

DWORD SampleEventCount(bool kept) {
    return kept ? kSampleEvents + kSampleEvents / 10 : kSampleEvents;
}
