// The memory shared between the program and the real-time callback libraries (libtickerc.so,
// liblistencb.so): queue and input records, the ring descriptor, the playback block and the
// input blocks. One header for all three, so their layouts cannot drift apart.
//
// Natural 64-bit layout with plain pointers. Every field a real-time thread and the UI thread
// may touch at the same time is a lock-free std::atomic; rings are single-producer /
// single-consumer and publish each record with one release update of the count after it is
// copied (and free it with one release update after it is copied out).
#pragma once

#include "platform/midi_out.h"
#include "platform/types.h"

#include <atomic>
#include <cstddef>
#include <cstring>

// Messages the timer callback posts to the playback window (wParam: the chain's number, so a
// message of a chain that has been stopped is recognised and dropped), and the start message.
// WM_PLAYBACK_REFILL also comes when the queue ran dry before the end of the song.
// WM_PLAYBACK_END's lParam is 0 at the end of the song, or the error with which the output
// device went away (MIDIERR_NODEVICE): the chain has stopped either way.
constexpr UINT WM_PLAYBACK_REFILL = WM_USER + 1;
constexpr UINT WM_PLAYBACK_BEAT = WM_USER + 2;
constexpr UINT WM_PLAYBACK_START = WM_USER + 3;
constexpr UINT WM_PLAYBACK_END = WM_USER + 4;

// The playback queue holds at least this many records; a dense song gets a larger queue (the
// playback window sizes it by time, see QueueCapacityFor), up to QUEUE_MAX_CAPACITY.
constexpr DWORD QUEUE_CAPACITY = 600;
constexpr DWORD QUEUE_MAX_CAPACITY = DWORD(1) << 18;
constexpr DWORD REFILL_EVERY = 50;
constexpr WORD QUEUE_METRONOME_TRACK = 100;
// A tempo change: dwMessage holds the new tempo in microseconds per quarter note. Nothing is
// sent for it; the distances from it on are timed with that tempo.
constexpr WORD QUEUE_TEMPO_TRACK = 101;
// A long (system-exclusive) message: dwMessage holds its length in bytes, and its bytes are the
// next ones in the playback block's long-message area (see LongDataPeek).
constexpr WORD QUEUE_LONG_TRACK = 102;
// A track's instrument sent again after a reset message of the song: sent as it stands.
constexpr WORD QUEUE_INSTRUMENT_TRACK = 103;
// The long-message area holds at least this many bytes; a song with more system-exclusive bytes
// gets a larger one, up to LONG_DATA_MAX_CAPACITY, and a message of up to half the area's size
// can be queued.
constexpr DWORD LONG_DATA_CAPACITY = 4096;
constexpr DWORD LONG_DATA_MAX_CAPACITY = DWORD(1) << 21;
constexpr int MIDI_SEND_ATTEMPTS = 10;
// The end-of-song marker as a whole short message (status 0xFC, data 0xD1, 0xD2).
constexpr DWORD END_MARKER_MESSAGE = 0xFC | (0xD1 << 8) | (0xD2 << 16);

// One playback queue record.
struct QUEUEREC {
    DWORD dwDelta;   // ticks from this message to the next record's; 0: the next is due at once
    DWORD dwMessage; // short message: status bits 0-7, data 1 bits 8-15, data 2 bits 16-23
    WORD wTrack;     // 1-99, 100 for a metronome tick, 101 for a tempo change
    WORD wReserved;
};

// One input buffer record.
struct INPUTREC {
    DWORD dwDevice;    // input device that received the message
    DWORD dwTimestamp; // milliseconds since the device was (re)started
    DWORD dwMessage;   // the short message as received
    DWORD dwFraction;  // nanoseconds past dwTimestamp's millisecond (0-999999)
};

// A single-producer / single-consumer ring of fixed-size records.
struct EVENTRING {
    void* hMem;                 // the descriptor's own allocation
    void* hRecords;             // the record area's allocation
    std::atomic<WORD> fFull;    // queue: the last write filled it; input: a record was dropped
    WORD wRecordSize;           // bytes per record
    DWORD dwCapacity;           // records the area holds
    std::atomic<DWORD> dwCount; // records written and not yet read
    DWORD dwReserved;
    BYTE* lpBase;  // first record
    BYTE* lpEnd;   // first byte after the area
    BYTE* lpWrite; // producer only: where the next record goes
    BYTE* lpRead;  // consumer only: the next record to read
};

// The playback shared block, handed to the timer callback as its user data.
//
// The program writes the plain fields only while no timer chain is armed. While a chain runs it
// changes only the atomics marked "live" (single stores, which the callback reads either before
// or after the change) and fStop.
struct PLAYBACKBLOCK {
    HWND hwnd; // the playback window, receiver of the callback's messages
    void* hMem;
    DWORD dwReserved;
    EVENTRING* lpQueue;
    HMIDIOUT hmo;                 // nullptr: nothing is sent
    WORD wResolution;             // timer resolution in ms asked for this playback
    std::atomic<WORD> fPlay[100]; // live: element n is track n's play flag (n = 1-99)
    WORD wNumerator;
    WORD wDenominator;
    std::atomic<WORD> wTempo;           // live: beats per minute, 1-300
    std::atomic<WORD> fBeep;            // live: metronome beeps wanted
    std::atomic<BYTE> bInstrument[100]; // live: low byte of track n's instrument, 0 = none

    // The chain's own state. The program resets it while no chain is armed; while one runs only
    // the callback writes it, except fStop.
    DWORD dwChain;              // number of this playback's chain, posted as wParam
    std::atomic<WORD> fStop;    // program: the chain must end without re-arming or posting
    WORD wSent;                 // records handled since the last refill request
    WORD wRemainderTempo;       // the tempo dwRemainder was counted in
    WORD fEnding;               // the end was reached; its message waits for room in the mailbox
    DWORD dwRemainder;          // what the last delay left over, in 1/tempo nanoseconds
    std::atomic<UINT> uTimerId; // id of the armed expiry (0: none known)
    // Program: the song has more records to queue, so an empty queue means the refill is late,
    // not that the song ended. Set to 0 (release) only after the song's last record is queued.
    std::atomic<WORD> fMore;
    WORD fDry;                      // callback: the queue is empty and the chain waits for it
    std::atomic<DWORD> dwUnderruns; // times the queue ran dry before the end of the song
    WORD fDryPosted;                // callback: the refill request of this dry spell was posted
    WORD wError; // callback: the device went away with this error; the end message carries it

    // The tempo map of a song with tempo events. dwMicroseconds is the tempo in force (per
    // quarter note): set by the program before the chain, then by the callback at each tempo
    // record. 0: the song has no tempo events and wTempo alone times it. While wTempo differs
    // from wStartTempo (the tempo was changed while playing), every tempo is scaled as the song
    // scales its tempo events: the first one, dwFirstMicroseconds, becomes wTempo and the others
    // keep their ratio to it.
    DWORD dwMicroseconds;
    DWORD dwFirstMicroseconds;
    WORD wStartTempo;
    WORD wReserved2;

    // The bytes of the queue's long messages, in the order of their records: a byte ring
    // (records of one byte) with the same single producer and consumer as the queue. The
    // program writes a message's bytes before its record, the callback frees them after sending.
    EVENTRING* lpLongData;
    std::atomic<DWORD> dwLongLost; // callback: long messages the device did not take
    DWORD dwLongFreed;             // callback: bytes freed since the last refill request

    // The chain is timed on the output port's clock (IMidiOutPort::PortClockNs), so it keeps
    // in step with a port that plays by a clock of its own. llDueNs is the time on that clock
    // the next expiry's messages are meant for, valid while fDueKnown is set; the program
    // clears the flag before a chain, and the callback after a dry spell, so the next expiry
    // takes the time from its own schedule.
    std::int64_t llDueNs;
    WORD fDueKnown;
    // Program: how long after the song's end the end is told, when a port that plays messages a
    // look-ahead after their time (IMidiOutPort::LookAheadNs) has played them all; 0 for a port
    // that plays at once.
    std::int64_t llTailNs;
    WORD wEndChecks; // callback: times the end looked whether the port had played everything
};

// One block per open input device, handed to the input callback as its instance data. Each
// device has its own input ring: devices call back on their own threads, possibly at once, and
// a ring has one producer only. The input window merges the rings by time stamp.
struct INPUTBLOCK {
    HWND hwnd; // the input window, receiver of the callback's WM_USER
    void* hMem;
    DWORD dwDevice;
    EVENTRING* lpRing; // this device's input ring (records of sizeof(INPUTREC))
    // live: output for MIDI thru, nullptr = no thru. The input window replaces it and then waits
    // for dwThruBusy to drop to 0, so an output is never sent to after it has been closed.
    std::atomic<HMIDIOUT> hmoThru;
    std::atomic<DWORD> dwThruBusy; // callbacks between reading hmoThru and the end of the send
    WORD wPeriod;
    WORD wMinPeriod;
    std::atomic<WORD> fRecording; // live: store incoming messages in the ring
    std::atomic<WORD> fPosted;    // a WM_USER is on its way; the input window clears it first
    std::atomic<DWORD> dwChannel; // live: thru remap channel 1-16; anything else leaves it
    std::atomic<WORD> fMonitor;   // live: store incoming messages also while not recording
};

static_assert(sizeof(QUEUEREC) == 12 && offsetof(QUEUEREC, dwMessage) == 4 &&
              offsetof(QUEUEREC, wTrack) == 8);
static_assert(sizeof(INPUTREC) == 16 && offsetof(INPUTREC, dwMessage) == 8 &&
              offsetof(INPUTREC, dwFraction) == 12);
static_assert(std::atomic<WORD>::is_always_lock_free && std::atomic<BYTE>::is_always_lock_free &&
              std::atomic<DWORD>::is_always_lock_free && std::atomic<UINT>::is_always_lock_free &&
              std::atomic<HMIDIOUT>::is_always_lock_free);
static_assert(sizeof(std::atomic<WORD>) == 2 && sizeof(std::atomic<BYTE>) == 1 &&
              sizeof(std::atomic<DWORD>) == 4);
static_assert(sizeof(void*) == 8, "the shared layouts are laid out for 64-bit builds");
static_assert(sizeof(EVENTRING) == 64 && offsetof(EVENTRING, fFull) == 16 &&
              offsetof(EVENTRING, dwCapacity) == 20 && offsetof(EVENTRING, dwCount) == 24 &&
              offsetof(EVENTRING, lpBase) == 32 && offsetof(EVENTRING, lpRead) == 56);
static_assert(
    offsetof(PLAYBACKBLOCK, hMem) == 8 && offsetof(PLAYBACKBLOCK, lpQueue) == 24 &&
    offsetof(PLAYBACKBLOCK, hmo) == 32 && offsetof(PLAYBACKBLOCK, wResolution) == 40 &&
    offsetof(PLAYBACKBLOCK, fPlay) == 42 && offsetof(PLAYBACKBLOCK, wNumerator) == 242 &&
    offsetof(PLAYBACKBLOCK, wTempo) == 246 && offsetof(PLAYBACKBLOCK, fBeep) == 248 &&
    offsetof(PLAYBACKBLOCK, bInstrument) == 250 && offsetof(PLAYBACKBLOCK, dwChain) == 352 &&
    offsetof(PLAYBACKBLOCK, fEnding) == 362 && offsetof(PLAYBACKBLOCK, uTimerId) == 368 &&
    offsetof(PLAYBACKBLOCK, fMore) == 372 && offsetof(PLAYBACKBLOCK, dwUnderruns) == 376 &&
    offsetof(PLAYBACKBLOCK, wError) == 382 && offsetof(PLAYBACKBLOCK, dwMicroseconds) == 384 &&
    offsetof(PLAYBACKBLOCK, wStartTempo) == 392 && offsetof(PLAYBACKBLOCK, lpLongData) == 400 &&
    offsetof(PLAYBACKBLOCK, llDueNs) == 416 && offsetof(PLAYBACKBLOCK, fDueKnown) == 424 &&
    offsetof(PLAYBACKBLOCK, llTailNs) == 432 && offsetof(PLAYBACKBLOCK, wEndChecks) == 440 &&
    sizeof(PLAYBACKBLOCK) == 448);
static_assert(offsetof(INPUTBLOCK, lpRing) == 24 && offsetof(INPUTBLOCK, hmoThru) == 32 &&
              offsetof(INPUTBLOCK, fRecording) == 48 && offsetof(INPUTBLOCK, fPosted) == 50 &&
              offsetof(INPUTBLOCK, dwChannel) == 52 && offsetof(INPUTBLOCK, fMonitor) == 56 &&
              sizeof(INPUTBLOCK) == 64);

// Consumer side: copies the oldest record into `out` and frees its place. FALSE when the ring is
// empty. Real-time safe (no allocation, no locks).
inline bool RingRead(EVENTRING* ring, void* out) noexcept {
    if (ring->dwCount.load(std::memory_order_acquire) == 0)
        return false;
    std::memcpy(out, ring->lpRead, ring->wRecordSize);
    BYTE* next = ring->lpRead + ring->wRecordSize;
    ring->lpRead = next >= ring->lpEnd ? ring->lpBase : next;
    ring->dwCount.fetch_sub(1, std::memory_order_release);
    return true;
}

// Consumer side of the long-message area: where the `size` bytes of the next long message are.
// They are contiguous: a message that did not fit before the end of the area was put at its
// start. Real-time safe.
inline const BYTE* LongDataPeek(const EVENTRING* area, DWORD size) noexcept {
    return DWORD(area->lpEnd - area->lpRead) < size ? area->lpBase : area->lpRead;
}

// Frees the next long message's `size` bytes (and the end of the area it skipped); returns the
// bytes freed. Real-time safe.
inline DWORD LongDataRelease(EVENTRING* area, DWORD size) noexcept {
    DWORD freed = size;
    if (const DWORD tail = DWORD(area->lpEnd - area->lpRead); tail < size) {
        freed += tail;
        area->lpRead = area->lpBase;
    }
    area->lpRead += size;
    if (area->lpRead >= area->lpEnd)
        area->lpRead = area->lpBase;
    area->dwCount.fetch_sub(freed, std::memory_order_release);
    return freed;
}

// Free places for the producer.
inline DWORD RingSpace(const EVENTRING* ring) noexcept {
    return ring->dwCapacity - ring->dwCount.load(std::memory_order_acquire);
}
