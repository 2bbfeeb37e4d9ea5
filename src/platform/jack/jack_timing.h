// The timing core of the JACK ports, as plain code that needs no server: the queue of outgoing
// messages with the times they are meant for, their placement at frames of a period, the frame
// clock, and the mapping between frames and the program's clock. jack_ports.cpp feeds it the
// periods of the real server; tests play it with chosen periods.
//
// Two clocks count in nanoseconds. The program's clock (the timer service's) stamps incoming
// messages; there a period is given by the time of its first frame and its length, as JACK's
// cycle times tell them (jack_get_cycle_times, moved onto our clock), so a frame's time is
// startNs + offset × periodNs / frames, as jack_frames_to_time computes it. The frame clock
// (JackFrameClockNs) times outgoing messages: the queue is played with periods on it
// (JackFrameClockCycle), so a message lands at the frame its time names.
#pragma once

#include "platform/types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// One period of the server, as its process callback sees it.
struct JackCycle {
    std::uint32_t frames = 0;  // frames in the period
    std::int64_t startNs = 0;  // the time of its first frame
    std::int64_t periodNs = 0; // the time from its first frame to the next period's
};

// The offset in the period of the frame nearest `timeNs`: below 0 for a time before the period,
// `frames` or more for a time after it.
std::int64_t JackFrameAt(const JackCycle& cycle, std::int64_t timeNs) noexcept;
// The time of the frame at `offset` in the period (jack_frames_to_time on our clock).
std::int64_t JackFrameTime(const JackCycle& cycle, std::int64_t offset) noexcept;

// A single-producer, single-consumer ring of variable-length records (a time and up to
// kMaxMessageBytes of MIDI bytes). Each record is one contiguous block, published with one
// release store of the write position and freed with one of the read position. Real-time safe
// on both sides; the storage is allocated when it is made.
class CMidiRecordRing {
public:
    static constexpr std::size_t kMaxMessageBytes = 8192;

    // `bytes` of storage, rounded up to a power of two. Throws std::bad_alloc.
    explicit CMidiRecordRing(std::size_t bytes);

    // Producer: false when the ring has no room (or size is 0 or too long).
    bool Push(std::int64_t timeNs, const BYTE* data, std::size_t size) noexcept;
    // Consumer: the oldest record, left in place; false when the ring is empty.
    bool Peek(std::int64_t& timeNs, const BYTE*& data, std::size_t& size) noexcept;
    // Consumer: frees the record Peek returned.
    void Pop() noexcept;
    // Consumer: where the next record is read (counts bytes like WritePosition).
    std::uint64_t ReadPosition() const noexcept { return m_read.load(std::memory_order_relaxed); }
    // Any thread: where the producer will write next (counts bytes since the ring was made).
    std::uint64_t WritePosition() const noexcept { return m_write.load(std::memory_order_acquire); }
    bool Empty() const noexcept {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }

private:
    struct Header {
        std::int64_t timeNs;
        std::uint32_t size; // kWrap: nothing more fits before the end, go on at the start
        std::uint32_t reserved;
    };
    static constexpr std::uint32_t kWrap = 0xFFFFFFFFu;
    static constexpr std::size_t kAlign = sizeof(Header);
    static std::size_t Footprint(std::size_t size) {
        return sizeof(Header) + (size + kAlign - 1) / kAlign * kAlign;
    }

    std::unique_ptr<Header[]> m_storage; // Header-sized cells, so every record is aligned
    BYTE* m_base = nullptr;
    std::size_t m_capacity = 0;
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
};

// A MIDI port buffer of one period. Events must be written in order of their frames.
class IJackMidiBuffer {
public:
    virtual ~IJackMidiBuffer() = default;
    // False when the buffer has no room left for the event.
    virtual bool Write(std::uint32_t offset, const BYTE* data, std::size_t size) noexcept = 0;
};

// A period's events in a store of its own, for a consumer that applies them itself (the built-in
// synthesizer on JACK audio). The storage is allocated when it is made; Write refuses what does
// not fit, as a full port buffer does, or an event out of frame order.
class CJackEventBuffer final : public IJackMidiBuffer {
public:
    struct Event {
        std::uint32_t offset; // frame in the period
        std::uint32_t at;     // where its bytes begin
        std::uint32_t size;
    };
    // Room for `events` events and `bytes` bytes in all. Throws std::bad_alloc.
    explicit CJackEventBuffer(std::size_t events = 1024,
                              std::size_t bytes = 2 * CMidiRecordRing::kMaxMessageBytes);
    bool Write(std::uint32_t offset, const BYTE* data, std::size_t size) noexcept override;
    void Clear() noexcept { m_count = m_used = 0; }
    std::size_t Count() const noexcept { return m_count; }
    const Event& operator[](std::size_t i) const noexcept { return m_events[i]; }
    const BYTE* Bytes(const Event& e) const noexcept { return m_bytes.get() + e.at; }

private:
    std::unique_ptr<Event[]> m_events;
    std::unique_ptr<BYTE[]> m_bytes;
    std::size_t m_maxEvents;
    std::size_t m_maxBytes;
    std::size_t m_count = 0;
    std::size_t m_used = 0;
};

// The outgoing side of a JACK MIDI port: messages for "at once" and messages for a time, and
// each period's placement of them in the port buffer.
//
// Any thread may send; the senders of each kind are kept apart by a try-lock held only for the
// copy (a sender that finds it taken answers MIDIERR_NOTREADY after a short spin, never waits).
// Process runs on the server's process thread; DropTimed and the counters on any thread.
//
// Per period, in this order, until the buffer is full: timed messages that a flush asked for
// (FlushTimed), at frame 0; timed messages whose time is already past, at frame 0, oldest
// first, counted late; then messages for "at once", at frame 0; then
// timed messages that fall in this period, each at its own frame (never before a frame already
// written). What does not fit waits for the next period in the same order: a message is never
// dropped for lack of room, except one too long for even an empty buffer (counted lost).
class CJackOutQueue {
public:
    // A timed message this far ahead of the period cannot come from the playback chain (it
    // hands messages over a look-ahead early): it is played at once rather than held, since it
    // would hold every message queued after it.
    static constexpr std::int64_t kFarAheadNs = 2'000'000'000;

    // Storage for the two queues (bytes each). Throws std::bad_alloc.
    explicit CJackOutQueue(std::size_t timedBytes = 1 << 18, std::size_t nowBytes = 1 << 17);

    // As soon as possible (the next period's frame 0). MMSYSERR_NOERROR, MIDIERR_NOTREADY when
    // the queue is full or busy, MMSYSERR_INVALPARAM for an empty or overlong message.
    UINT SendNow(const BYTE* data, std::size_t size) noexcept;
    // At the frame of `timeNs`; the same results.
    UINT SendAt(std::int64_t timeNs, const BYTE* data, std::size_t size) noexcept;
    // A stop or panic: the timed messages handed over so far and not yet written go out at
    // once, in order and before anything sent at once after this call, except their note-ons
    // (velocity above 0), which are dropped, so no note starts after the stop while the song's
    // note offs and controllers still arrive. Any thread.
    void FlushTimed() noexcept;

    // The process thread, once per period.
    void Process(const JackCycle& cycle, IJackMidiBuffer& buffer) noexcept;

    // Nothing waits to be written.
    bool Idle() const noexcept { return m_timed.Empty() && m_now.Empty(); }
    // Timed messages written after their frame (their time had passed, or a full buffer made
    // them wait), and messages dropped as too long for the port buffer, since the last Take.
    DWORD TakeLate() noexcept { return m_late.exchange(0, std::memory_order_relaxed); }
    DWORD TakeLost() noexcept { return m_lost.exchange(0, std::memory_order_relaxed); }

private:
    // Writes the timed messages a flush asked for; false when the buffer is full.
    bool WriteFlushed(IJackMidiBuffer& buffer) noexcept;
    // Writes the head of `ring` at `offset`; false when the buffer is full.
    bool WriteHead(CMidiRecordRing& ring, IJackMidiBuffer& buffer, std::uint32_t offset,
                   const BYTE* data, std::size_t size) noexcept;

    CMidiRecordRing m_timed;
    CMidiRecordRing m_now;
    std::atomic_flag m_timedBusy = ATOMIC_FLAG_INIT;
    std::atomic_flag m_nowBusy = ATOMIC_FLAG_INIT;
    std::atomic<std::uint64_t> m_flushUntil{0};
    std::atomic<DWORD> m_late{0};
    std::atomic<DWORD> m_lost{0};
    // Process thread only: events written in the current period, and the last one's frame.
    int m_writtenThisPeriod = 0;
    std::uint32_t m_lastOffset = 0;
};

// The times of the periods, smoothed: JACK's estimate of a period's start (its own filter of
// the moments the driver woke) still wanders by some microseconds from period to period, more
// on a busy machine. Frames come at a steady rate, so a slower second-order filter over JACK's
// estimates (a delay-locked loop) gives each period a start time and length on a straight line.
// It starts again at the first period, after frames were skipped (an xrun) or when JACK's time
// jumps by more than a millisecond off the line. Process thread only; no allocation.
class CJackCycleClock {
public:
    // The loop's estimate of the length of a period, in ns (0 before the first).
    double PeriodNs() const noexcept { return m_period; }
    // The period whose first frame is `firstFrame`, with JACK's start time and length for it
    // (on our clock). With the sample rate known, the loop starts from the nominal length of a
    // period and never lets its estimate stray more than 1% from it: right after an xrun JACK's
    // own estimate of the length can be far off, and the playback's schedule is extended from
    // this estimate far ahead.
    JackCycle Update(std::uint32_t firstFrame, std::uint32_t frames, std::int64_t startNs,
                     std::int64_t periodNs, std::uint32_t rate = 0) noexcept;

private:
    bool m_locked = false;
    std::uint64_t m_periods = 0; // since the loop locked
    std::uint32_t m_nextFrame = 0;
    std::int64_t m_originNs = 0; // times below are relative to it, in ns
    double m_start = 0;          // the filtered start of the current period
    double m_next = 0;           // the predicted start of the next period
    double m_period = 0;         // the filtered length of a period
};

// The server's frames as a clock: frame n is at n × 1e9 / rate ns. Messages for a time are
// placed by this clock, so what the server plays keeps the song's spacing in frames exactly,
// whatever rate the frames run at against the system clock (a sound card's crystal, or the dummy
// driver's sleeps, are some ppm off it).
std::int64_t JackFrameClockNs(std::int64_t frame, std::uint32_t rate) noexcept;
// The period of `frames` frames from `firstFrame` on the frame clock. Consecutive periods tile
// it without gap or overlap.
JackCycle JackFrameClockCycle(std::int64_t firstFrame, std::uint32_t frames,
                              std::uint32_t rate) noexcept;

// Where a period stands on both clocks: its first frame (counted without wrapping) and its
// times on the program's clock (JackCycle; the JACK ports publish CJackEarliestLine's).
struct JackClockPoint {
    std::int64_t firstFrame = 0;
    JackCycle cycle;
    std::uint32_t rate = 0;
};

// The frame clock's time of the program's clock time `timeNs`, and back, by the line through a
// period's two clocks (extended beyond it).
std::int64_t JackFrameClockAt(const JackClockPoint& point, std::int64_t timeNs) noexcept;
std::int64_t JackProgramClockAt(const JackClockPoint& point, std::int64_t frameClockNs) noexcept;

// The latest period's JackClockPoint, published by the process thread and read by any other
// (the timer thread schedules the playback by it). A sequence lock: the writer never waits;
// a reader that met a write in progress reads again.
class CJackClockPoints {
public:
    // Process thread: JACK's 32-bit frame time `frame` of a period's first frame, counted on
    // across its wrap (a day at 48 kHz) from the period counted before.
    std::int64_t Count(std::uint32_t frame) noexcept;
    // Process thread: the period whose first frame, as Count gave it, is `firstFrame`.
    void Publish(std::int64_t firstFrame, const JackCycle& cycle, std::uint32_t rate) noexcept;
    // False before the first period.
    bool Read(JackClockPoint& point) const noexcept;
    // Any thread: JACK's 32-bit frame time `frame`, counted without wrapping, for a frame near
    // the last period published (within about half a day).
    std::int64_t Unwrap(std::uint32_t frame) const noexcept;

private:
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<std::int64_t> m_firstFrame{0};
    std::atomic<std::uint32_t> m_frames{0};
    std::atomic<std::int64_t> m_startNs{0};
    std::atomic<std::int64_t> m_periodNs{0};
    std::atomic<std::uint32_t> m_rate{0};
    // Process thread only: the last period counted.
    bool m_started = false;
    std::uint32_t m_lastFrame = 0;
    std::int64_t m_frame = 0;
};

// When the frames are processed, on the program's clock, for handing messages over in time: a
// line through the moments the process callback began for each period (JACK's own times for a
// period are estimates that can lie after them for a while) at the frames' measured rate, that
// never lies after any of them. A callback never runs before its period's time, only after it
// (the process thread woke late), so the earliest observations are the truest; an observation earlier than the line
// moves the line to it at once (the server skipped frames after an xrun), and otherwise the
// line creeps later by kCreep of the time passed, so it comes back to the starts after a move. A
// message handed over by this line one look-ahead early is in the queue before its period starts,
// however late the periods start meanwhile. (Smoothing those starts instead, as CJackCycleClock
// does for stamping input, lags behind after an xrun for seconds.) Process thread only; no
// allocation.
class CJackEarliestLine {
public:
    static constexpr double kCreep = 200e-6;

    // The period of `frames` frames from `firstFrame` (counted without wrapping), observed to
    // start at `startNs`, at `rate` frames a second; `periodNs` is the measured length of such a
    // period (CJackCycleClock::PeriodNs; 0 or more than 1% off the nominal: the nominal one).
    // Its start and length on the line.
    JackCycle Update(std::int64_t firstFrame, std::uint32_t frames, std::int64_t startNs,
                     std::uint32_t rate, double periodNs = 0) noexcept;

private:
    bool m_started = false;
    std::int64_t m_frame = 0;  // the last period's first frame
    std::int64_t m_origin = 0; // times below are relative to it, in ns
    double m_start = 0;        // the line's time of m_frame
};

// The look-ahead with which messages for a time are handed over: one period plus a margin for
// the timer thread's and the process thread's wake-up, at least 2 ms or half a period.
std::int64_t JackLookAheadNs(std::uint32_t framesPerPeriod, std::uint32_t sampleRate) noexcept;
