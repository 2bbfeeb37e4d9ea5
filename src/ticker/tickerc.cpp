#include "ticker/tickerc.h"

#include "platform/messages.h"
#include "platform/midi_out.h"
#include "platform/timer.h"
#include "rtshared/shared_blocks.h"

#include <algorithm>

#define TICKER_EXPORT __attribute__((visibility("default")))

namespace {

inline void Post(PLAYBACKBLOCK* b, UINT message) {
    PostMessage(b->hwnd, message, WPARAM(b->dwChain), 0);
}

// A busy device (MIDIERR_NOTREADY) is asked again, up to MIDI_SEND_ATTEMPTS times in all.
template <class Send> UINT SendWithRetries(Send&& send) {
    UINT result = MIDIERR_NOTREADY;
    for (int attempt = 0; attempt < MIDI_SEND_ATTEMPTS && result == MIDIERR_NOTREADY; ++attempt)
        result = send();
    return result;
}

inline bool ShouldSend(const PLAYBACKBLOCK* b, const QUEUEREC& r) {
    const DWORD msg = r.dwMessage;
    const BYTE status = BYTE(msg & 0xFF);
    const bool known = r.wTrack < 100;
    // A muted track's note ons stay silent; its note offs and other messages still go out.
    if (known && !b->fPlay[r.wTrack].load(std::memory_order_relaxed) && (status & 0xF0) == 0x90 &&
        ((msg >> 16) & 0xFF) != 0)
        return false;
    if (!b->hmo)
        return false;
    // A track with an instrument keeps the one sent at the start.
    if (known && (status & 0xF0) == 0xC0 &&
        b->bInstrument[r.wTrack].load(std::memory_order_relaxed))
        return false;
    return true;
}

// Sends the long message of record `r`, meant for `dueNs` like the short ones of its expiry,
// and frees its bytes. False when the device went away
// (b->wError says so). A message the device does not take is counted, for the program to report
// after the stop; the song goes on.
bool SendLong(PLAYBACKBLOCK* b, const QUEUEREC& r, std::int64_t dueNs) {
    EVENTRING* area = b->lpLongData;
    const DWORD size = r.dwMessage;
    if (!area || size == 0)
        return true; // the program could not queue its bytes, and has counted it
    const BYTE* bytes = LongDataPeek(area, size);
    const UINT result =
        b->hmo ? SendWithRetries([&] { return midiOutLongMsgAt(b->hmo, bytes, size, dueNs); })
               : MMSYSERR_NOERROR;
    b->dwLongFreed += LongDataRelease(area, size);
    if (result == MIDIERR_NODEVICE) {
        b->wError = WORD(result);
        return false;
    }
    if (result != MMSYSERR_NOERROR)
        b->dwLongLost.fetch_add(1, std::memory_order_relaxed);
    // A quarter of the area is free again: ask for a refill now, as the records alone would ask
    // only every REFILL_EVERY of them.
    if (b->dwLongFreed >= area->dwCapacity / 4) {
        b->dwLongFreed = 0;
        Post(b, WM_PLAYBACK_REFILL);
    }
    return true;
}

// How often, and how many times, the end looks whether the port has played everything.
constexpr std::int64_t END_CHECK_NS = 1000000;
constexpr WORD END_CHECKS = 1000;

// How soon an end that found the mailbox full is posted again.
constexpr std::int64_t END_RETRY_NS = 2000000;

// Tells the window that playback has ended. The end must arrive, or the window would wait for it
// for ever: when the mailbox is full, the chain stays armed only to post it again shortly.
void PostEnd(PLAYBACKBLOCK* b, DWORD_PTR user) {
    if (PostMessage(b->hwnd, WM_PLAYBACK_END, WPARAM(b->dwChain), LPARAM(b->wError))) {
        b->fEnding = 0;
        return;
    }
    b->fEnding = 1;
    b->uTimerId.store(timeSetEventNs(END_RETRY_NS, TICKERCALLBACK, user),
                      std::memory_order_seq_cst);
}

// The song is over at `dueNs` (the port's clock). A port that plays messages a look-ahead after
// their time has yet to play the last ones: the end is told once it has, so the stop's reset
// neither plays them early nor drops their note-ons.
void EndOfSong(PLAYBACKBLOCK* b, DWORD_PTR user, std::int64_t dueNs) {
    const std::int64_t tail = b->llTailNs;
    if (tail <= 0) {
        PostEnd(b, user);
        return;
    }
    b->fEnding = 1;
    const std::int64_t wait = midiOutProgramClockNs(b->hmo, dueNs + tail) - timeGetScheduledNs();
    const UINT id = timeSetEventNs(std::clamp<std::int64_t>(wait, 0, 2 * tail + 5'000'000),
                                   TICKERCALLBACK, user);
    b->uTimerId.store(id, std::memory_order_seq_cst);
    if (id == 0)
        PostEnd(b, user);
}

// How soon a chain whose queue ran dry looks again.
constexpr std::int64_t UNDERRUN_RETRY_NS = 1000000;

// The queue is empty but the song goes on: the refill is late. Counted once per dry spell; the
// refill request is posted once per spell (again only if the mailbox refused it).
void WaitForRefill(PLAYBACKBLOCK* b, DWORD_PTR user) {
    b->fDueKnown = 0; // the song goes on from when the refill comes
    if (!b->fDry) {
        b->fDry = 1;
        b->fDryPosted = 0;
        b->dwUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    if (!b->fDryPosted && PostMessage(b->hwnd, WM_PLAYBACK_REFILL, WPARAM(b->dwChain), 0))
        b->fDryPosted = 1;
    const UINT id = timeSetEventNs(UNDERRUN_RETRY_NS, TICKERCALLBACK, user);
    b->uTimerId.store(id, std::memory_order_seq_cst);
    if (id == 0)
        Post(b, WM_PLAYBACK_END); // the timer refused: end rather than hang
}

} // namespace

extern "C" TICKER_EXPORT void TICKERCALLBACK(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* b = reinterpret_cast<PLAYBACKBLOCK*>(user);
    if (!b || b->fStop.load(std::memory_order_seq_cst))
        return;
    if (b->fEnding) {
        // A port whose periods started later than its clock said may still hold the last
        // messages: look again shortly, for up to a second.
        if (b->llTailNs > 0 && b->wEndChecks < END_CHECKS && !midiOutPlayedAll(b->hmo)) {
            ++b->wEndChecks;
            const UINT id = timeSetEventNs(END_CHECK_NS, TICKERCALLBACK, user);
            b->uTimerId.store(id, std::memory_order_seq_cst);
            if (id != 0)
                return;
        }
        PostEnd(b, user);
        return;
    }
    EVENTRING* queue = b->lpQueue;
    // The moment this expiry's messages are meant for, on the port's clock: a port that places
    // messages in time plays them then (plus its constant look-ahead), however late the thread
    // woke.
    if (!b->fDueKnown) {
        b->llDueNs = midiOutPortClockNs(b->hmo, timeGetScheduledNs());
        b->fDueKnown = 1;
    }
    const std::int64_t dueNs = b->llDueNs;
    for (;;) {
        // Read before the ring: the program clears fMore only after it has published the song's
        // last record, so an empty ring seen after fMore 0 is the end of the song.
        const bool more = b->fMore.load(std::memory_order_acquire) != 0;
        QUEUEREC r;
        if (!queue || !RingRead(queue, &r)) {
            if (queue && more)
                WaitForRefill(b, user);
            else
                EndOfSong(b, user, dueNs);
            return;
        }
        b->fDry = 0;
        // Only the whole marker message ends the song; a recorded 0xFC is an ordinary message.
        // A tempo record carries no message, whatever its value.
        if (r.wTrack != QUEUE_TEMPO_TRACK && r.wTrack != QUEUE_LONG_TRACK &&
            (r.dwMessage & 0xFFFFFF) == END_MARKER_MESSAGE) {
            EndOfSong(b, user, dueNs);
            return;
        }
        if (r.wTrack == QUEUE_TEMPO_TRACK) {
            b->dwMicroseconds = r.dwMessage & 0xFFFFFF;
        } else if (r.wTrack == QUEUE_METRONOME_TRACK) {
            // With its time on the port's clock, so the click can be heard with the beat.
            PostMessage(b->hwnd, WM_PLAYBACK_BEAT, WPARAM(b->dwChain), LPARAM(dueNs));
        } else if (r.wTrack == QUEUE_LONG_TRACK) {
            if (!SendLong(b, r, dueNs)) {
                PostEnd(b, user);
                return;
            }
        } else if (ShouldSend(b, r)) {
            const UINT result =
                SendWithRetries([&] { return midiOutShortMsgAt(b->hmo, r.dwMessage, dueNs); });
            // The port is gone (its server ended): nothing more can be played.
            if (result == MIDIERR_NODEVICE) {
                b->wError = WORD(result);
                PostEnd(b, user);
                return;
            }
        }
        if (++b->wSent >= REFILL_EVERY) {
            Post(b, WM_PLAYBACK_REFILL);
            b->wSent = 0;
        }
        if (r.dwDelta == 0)
            continue;

        const WORD tempo = b->wTempo.load(std::memory_order_acquire);
        std::int64_t delayNs;
        if (b->dwMicroseconds) {
            // The tempo map's own tempo, unless the tempo was changed while playing.
            const DWORD us = tempo == b->wStartTempo
                                 ? b->dwMicroseconds
                                 : ScaledMicroseconds(b->dwMicroseconds, b->dwFirstMicroseconds,
                                                      tempo, b->wDenominator);
            delayNs = TicksToNsAtMicroseconds(r.dwDelta, us, &b->dwRemainder);
        } else {
            if (tempo != b->wRemainderTempo) {
                // The remainder counts in 1/tempo ns: below one nanosecond, dropped on a change.
                b->dwRemainder = 0;
                b->wRemainderTempo = tempo;
            }
            delayNs = TicksToNs(r.dwDelta, b->wDenominator, tempo, &b->dwRemainder);
        }
        if (b->fStop.load(std::memory_order_seq_cst))
            return;
        // The next expiry comes when the port's clock reaches its time. A clock that jumped
        // (its server started again) never holds the song for longer than the distance itself.
        b->llDueNs = dueNs + delayNs;
        const std::int64_t wait = midiOutProgramClockNs(b->hmo, b->llDueNs) - timeGetScheduledNs();
        const UINT id =
            timeSetEventNs(std::clamp<std::int64_t>(wait, 0, delayNs + delayNs / 16 + 5'000'000),
                           TICKERCALLBACK, user);
        b->uTimerId.store(id, std::memory_order_seq_cst);
        if (id == 0)
            Post(b, WM_PLAYBACK_END); // the timer refused: end rather than hang
        return;
    }
}
