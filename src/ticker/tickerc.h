// libtickerc.so, "Low-level callback for MIDI Output": plays the playback queue from a chain
// of one-shot timer expiries.
//
// Thread contract: TICKERCALLBACK runs on the timer thread, one expiry of a chain at a time,
// concurrently with the UI thread. It touches only the PLAYBACKBLOCK passed as user data and
// its queue and long-message area, and calls only midiOutShortMsgAt, midiOutLongMsgAt,
// midiOutPortClockNs, midiOutProgramClockNs, midiOutPlayedAll, timeGetScheduledNs, timeSetEventNs
// and PostMessage. It never allocates, locks, logs, or touches the song. The library has no
// mutable static data: all of a chain's state lives in the block.
//
// Per expiry it handles every record due now (sends it unless muted or replaced by the
// track's instrument; posts WM_PLAYBACK_BEAT for a metronome tick and WM_PLAYBACK_REFILL after
// every 50 records; sends a long message's bytes from the block's long-message area, also for
// a muted track, and frees them), then arms the next expiry for the last record's distance,
// converted to nanoseconds at the current tempo with the remainder carried to the next distance;
// the timer measures it from this expiry's scheduled time, so a chain keeps the tempo exactly over
// any length. A song with tempo events has tempo records in its queue: each sets the tempo the
// following distances are timed with (scaled while the tempo set while playing differs from the
// one the playback started with). The end-of-song marker, or an empty queue once the program has
// queued the whole song (fMore 0), posts WM_PLAYBACK_END and ends the chain. An empty queue before
// that means the UI thread is late with its refill: the callback counts the underrun, asks for a
// refill once per dry spell and looks again shortly, so a late refill delays notes but never ends
// the song. A device that answers MIDIERR_NODEVICE (its port or server went away) ends the chain
// too, with that error in the end message. When the block's fStop is set the chain ends at once
// without sending or posting.
//
// The chain is timed on the output port's clock (midiOutPortClockNs): each message is handed
// over with its time on that clock, the song's exact time from the chain's first expiry, and
// each expiry is armed for the moment the port's clock reaches the next time. A port that places
// messages in time by a clock of its own (JACK's frames) so keeps their spacing to the frame,
// however late the timer thread woke and whatever rate that clock runs at against the system
// clock. For other ports the two clocks are one.
#pragma once

#include "platform/types.h"

#include <cstdint>

extern "C" {

// The timer callback (LPTIMECALLBACK); `user` is the address of the PLAYBACKBLOCK.
void TICKERCALLBACK(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR reserved1,
                    DWORD_PTR reserved2);
}

// Nanoseconds for `ticks` at `tempo` beats per minute of a `denominator` note, plus the
// carried remainder (in 1/tempo ns), which is updated. Exact integer arithmetic.
inline std::int64_t TicksToNs(DWORD ticks, WORD denominator, WORD tempo,
                              DWORD* remainder) noexcept {
    // One tick lasts denominator × 60e9 / (960 × tempo) ns = denominator × 62 500 000 / tempo.
    if (tempo == 0)
        tempo = 1;
    const unsigned __int128 num = (unsigned __int128)ticks * denominator * 62'500'000u + *remainder;
    const unsigned __int128 ns = num / tempo;
    *remainder = DWORD(num % tempo);
    constexpr std::int64_t kMax = std::int64_t(1) << 62;
    return ns > (unsigned __int128)kMax ? kMax : std::int64_t(ns);
}

// Nanoseconds for `ticks` at `microseconds` per quarter note, plus the carried remainder (in
// 1/6 ns, so it stays valid across tempo changes), which is updated. Exact integer arithmetic:
// a tick lasts microseconds × 1000 / 240 = microseconds × 25 / 6 ns.
inline std::int64_t TicksToNsAtMicroseconds(DWORD ticks, DWORD microseconds,
                                            DWORD* remainder) noexcept {
    const unsigned __int128 num = (unsigned __int128)ticks * microseconds * 25u + *remainder;
    const unsigned __int128 ns = num / 6u;
    *remainder = DWORD(num % 6u);
    constexpr std::int64_t kMax = std::int64_t(1) << 62;
    return ns > (unsigned __int128)kMax ? kMax : std::int64_t(ns);
}

// A tempo of the song's map (microseconds per quarter note) after the base tempo became `bpm`
// while playing: the first tempo `first` becomes bpm (of `denominator` notes) and `us` keeps its
// ratio to it, rounded as the song rounds its tempo events.
inline DWORD ScaledMicroseconds(DWORD us, DWORD first, WORD bpm, WORD denominator) noexcept {
    const std::uint64_t d = denominator ? denominator : 4;
    std::uint64_t target = 60'000'000ull * d / (4ull * (bpm ? bpm : 1));
    target = target < 1 ? 1 : (target > 0xFFFFFF ? 0xFFFFFF : target);
    if (first == 0)
        return DWORD(target);
    const std::uint64_t scaled = (std::uint64_t(us) * target + first / 2) / first;
    return DWORD(scaled < 1 ? 1 : (scaled > 0xFFFFFF ? 0xFFFFFF : scaled));
}
