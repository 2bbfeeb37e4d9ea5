#include "platform/jack/jack_timing.h"

#include "platform/midi_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// a / b rounded down, for b > 0.
__int128 FloorDiv(__int128 a, __int128 b) {
    const __int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

std::int64_t JackFrameAt(const JackCycle& cycle, std::int64_t timeNs) noexcept {
    if (cycle.periodNs <= 0 || cycle.frames == 0)
        return 0;
    // The nearest frame: (t - start) × frames / period, rounded half up.
    const __int128 num = __int128(timeNs - cycle.startNs) * cycle.frames;
    return std::int64_t(FloorDiv(2 * num + cycle.periodNs, 2 * __int128(cycle.periodNs)));
}

std::int64_t JackFrameTime(const JackCycle& cycle, std::int64_t offset) noexcept {
    if (cycle.frames == 0)
        return cycle.startNs;
    const __int128 num = __int128(offset) * cycle.periodNs;
    return cycle.startNs +
           std::int64_t(FloorDiv(2 * num + cycle.frames, 2 * __int128(cycle.frames)));
}

std::int64_t JackFrameClockNs(std::int64_t frame, std::uint32_t rate) noexcept {
    if (rate == 0)
        return 0;
    return std::int64_t(FloorDiv(__int128(frame) * 1'000'000'000, rate));
}

JackCycle JackFrameClockCycle(std::int64_t firstFrame, std::uint32_t frames,
                              std::uint32_t rate) noexcept {
    const std::int64_t start = JackFrameClockNs(firstFrame, rate);
    return JackCycle{frames, start, JackFrameClockNs(firstFrame + frames, rate) - start};
}

std::int64_t JackFrameClockAt(const JackClockPoint& p, std::int64_t timeNs) noexcept {
    if (p.rate == 0 || p.cycle.frames == 0 || p.cycle.periodNs <= 0)
        return timeNs;
    // frame = first + (t - start) × frames / period; its time = frame × 1e9 / rate, rounded.
    const __int128 den = __int128(p.cycle.periodNs) * p.rate;
    const __int128 num = (__int128(p.firstFrame) * p.cycle.periodNs +
                          __int128(timeNs - p.cycle.startNs) * p.cycle.frames) *
                         1'000'000'000;
    return std::int64_t(FloorDiv(2 * num + den, 2 * den));
}

std::int64_t JackProgramClockAt(const JackClockPoint& p, std::int64_t frameClockNs) noexcept {
    if (p.rate == 0 || p.cycle.frames == 0 || p.cycle.periodNs <= 0)
        return frameClockNs;
    // frame = c × rate / 1e9; t = start + (frame - first) × period / frames, rounded.
    const __int128 den = __int128(p.cycle.frames) * 1'000'000'000;
    const __int128 num =
        (__int128(frameClockNs) * p.rate - __int128(p.firstFrame) * 1'000'000'000) *
        p.cycle.periodNs;
    return p.cycle.startNs + std::int64_t(FloorDiv(2 * num + den, 2 * den));
}

std::int64_t CJackClockPoints::Count(std::uint32_t frame) noexcept {
    m_frame = m_started ? m_frame + std::uint32_t(frame - m_lastFrame) : frame;
    m_started = true;
    m_lastFrame = frame;
    return m_frame;
}

void CJackClockPoints::Publish(std::int64_t firstFrame, const JackCycle& cycle,
                               std::uint32_t rate) noexcept {
    const std::uint32_t seq = m_seq.load(std::memory_order_relaxed);
    m_seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_firstFrame.store(firstFrame, std::memory_order_relaxed);
    m_frames.store(cycle.frames, std::memory_order_relaxed);
    m_startNs.store(cycle.startNs, std::memory_order_relaxed);
    m_periodNs.store(cycle.periodNs, std::memory_order_relaxed);
    m_rate.store(rate, std::memory_order_relaxed);
    m_seq.store(seq + 2, std::memory_order_release);
}

std::int64_t CJackClockPoints::Unwrap(std::uint32_t frame) const noexcept {
    JackClockPoint p;
    if (!Read(p))
        return frame;
    return p.firstFrame + std::int32_t(frame - std::uint32_t(p.firstFrame));
}

bool CJackClockPoints::Read(JackClockPoint& point) const noexcept {
    for (;;) {
        const std::uint32_t before = m_seq.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1)
            continue; // a write is in progress: it takes a few stores
        point.firstFrame = m_firstFrame.load(std::memory_order_relaxed);
        point.cycle.frames = m_frames.load(std::memory_order_relaxed);
        point.cycle.startNs = m_startNs.load(std::memory_order_relaxed);
        point.cycle.periodNs = m_periodNs.load(std::memory_order_relaxed);
        point.rate = m_rate.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_seq.load(std::memory_order_relaxed) == before)
            return true;
    }
}

std::int64_t JackLookAheadNs(std::uint32_t framesPerPeriod, std::uint32_t sampleRate) noexcept {
    if (sampleRate == 0)
        return 10'000'000;
    const std::int64_t period = std::int64_t(framesPerPeriod) * 1'000'000'000 / sampleRate;
    return period + std::max<std::int64_t>(2'000'000, period / 2);
}

CMidiRecordRing::CMidiRecordRing(std::size_t bytes) {
    // A power of two (positions are masked) with room for at least two of the longest records.
    const std::size_t least = std::max(bytes, 2 * Footprint(kMaxMessageBytes));
    std::size_t capacity = sizeof(Header);
    while (capacity < least)
        capacity *= 2;
    m_storage = std::make_unique<Header[]>(capacity / sizeof(Header));
    m_base = reinterpret_cast<BYTE*>(m_storage.get());
    m_capacity = capacity;
}

bool CMidiRecordRing::Push(std::int64_t timeNs, const BYTE* data, std::size_t size) noexcept {
    if (size == 0 || size > kMaxMessageBytes)
        return false;
    const std::size_t need = Footprint(size);
    std::uint64_t w = m_write.load(std::memory_order_relaxed);
    const std::uint64_t used = w - m_read.load(std::memory_order_acquire);
    std::size_t offset = std::size_t(w & (m_capacity - 1));
    const std::size_t tail = m_capacity - offset;
    // A record never wraps: when it does not fit before the end, the rest of the end is skipped.
    const std::size_t skip = tail < need ? tail : 0;
    if (m_capacity - used < skip + need)
        return false;
    if (skip) {
        Header wrap{0, kWrap, 0};
        std::memcpy(m_base + offset, &wrap, sizeof wrap);
        w += skip;
        offset = 0;
    }
    const Header h{timeNs, std::uint32_t(size), 0};
    std::memcpy(m_base + offset, &h, sizeof h);
    std::memcpy(m_base + offset + sizeof h, data, size);
    m_write.store(w + need, std::memory_order_release);
    return true;
}

bool CMidiRecordRing::Peek(std::int64_t& timeNs, const BYTE*& data, std::size_t& size) noexcept {
    for (;;) {
        const std::uint64_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire))
            return false;
        const std::size_t offset = std::size_t(r & (m_capacity - 1));
        Header h;
        std::memcpy(&h, m_base + offset, sizeof h);
        if (h.size == kWrap) {
            m_read.store(r + (m_capacity - offset), std::memory_order_release);
            continue;
        }
        timeNs = h.timeNs;
        data = m_base + offset + sizeof h;
        size = h.size;
        return true;
    }
}

void CMidiRecordRing::Pop() noexcept {
    const std::uint64_t r = m_read.load(std::memory_order_relaxed);
    Header h;
    std::memcpy(&h, m_base + std::size_t(r & (m_capacity - 1)), sizeof h);
    m_read.store(r + Footprint(h.size), std::memory_order_release);
}

CJackEventBuffer::CJackEventBuffer(std::size_t events, std::size_t bytes)
    : m_events(std::make_unique<Event[]>(events)), m_bytes(std::make_unique<BYTE[]>(bytes)),
      m_maxEvents(events), m_maxBytes(bytes) {}

bool CJackEventBuffer::Write(std::uint32_t offset, const BYTE* data, std::size_t size) noexcept {
    if (m_count == m_maxEvents || size > m_maxBytes - m_used ||
        (m_count > 0 && offset < m_events[m_count - 1].offset))
        return false;
    std::memcpy(m_bytes.get() + m_used, data, size);
    m_events[m_count++] = Event{offset, std::uint32_t(m_used), std::uint32_t(size)};
    m_used += size;
    return true;
}

CJackOutQueue::CJackOutQueue(std::size_t timedBytes, std::size_t nowBytes)
    : m_timed(timedBytes), m_now(nowBytes) {}

UINT CJackOutQueue::SendNow(const BYTE* data, std::size_t size) noexcept {
    if (size == 0 || size > CMidiRecordRing::kMaxMessageBytes)
        return MMSYSERR_INVALPARAM;
    return SendExclusively(m_nowBusy, [&]() -> UINT {
        return m_now.Push(0, data, size) ? MMSYSERR_NOERROR : MIDIERR_NOTREADY;
    });
}

UINT CJackOutQueue::SendAt(std::int64_t timeNs, const BYTE* data, std::size_t size) noexcept {
    if (size == 0 || size > CMidiRecordRing::kMaxMessageBytes)
        return MMSYSERR_INVALPARAM;
    return SendExclusively(m_timedBusy, [&]() -> UINT {
        return m_timed.Push(timeNs, data, size) ? MMSYSERR_NOERROR : MIDIERR_NOTREADY;
    });
}

void CJackOutQueue::FlushTimed() noexcept {
    // Everything published so far; the process thread writes it before its next placement.
    const std::uint64_t until = m_timed.WritePosition();
    std::uint64_t seen = m_flushUntil.load(std::memory_order_relaxed);
    while (seen < until &&
           !m_flushUntil.compare_exchange_weak(seen, until, std::memory_order_acq_rel)) {
    }
}

bool CJackOutQueue::WriteFlushed(IJackMidiBuffer& buffer) noexcept {
    const std::uint64_t until = m_flushUntil.load(std::memory_order_acquire);
    std::int64_t timeNs = 0;
    const BYTE* data = nullptr;
    std::size_t size = 0;
    while (m_timed.ReadPosition() < until && m_timed.Peek(timeNs, data, size)) {
        if (size == 3 && (data[0] & 0xF0) == 0x90 && data[2] != 0) {
            m_timed.Pop();
            continue;
        }
        if (!WriteHead(m_timed, buffer, m_lastOffset, data, size))
            return false;
    }
    return true;
}

bool CJackOutQueue::WriteHead(CMidiRecordRing& ring, IJackMidiBuffer& buffer, std::uint32_t offset,
                              const BYTE* data, std::size_t size) noexcept {
    if (!buffer.Write(offset, data, size)) {
        if (m_writtenThisPeriod > 0)
            return false; // full: the rest waits for the next period
        // Too long for even an empty buffer: it would wait for ever and hold everything else.
        ring.Pop();
        m_lost.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    ring.Pop();
    ++m_writtenThisPeriod;
    m_lastOffset = offset;
    return true;
}

void CJackOutQueue::Process(const JackCycle& cycle, IJackMidiBuffer& buffer) noexcept {
    m_writtenThisPeriod = 0;
    m_lastOffset = 0;
    if (!WriteFlushed(buffer))
        return;
    const std::int64_t frames = cycle.frames;
    const std::int64_t endNs = cycle.startNs + cycle.periodNs;
    std::int64_t timeNs = 0;
    const BYTE* data = nullptr;
    std::size_t size = 0;

    // Messages whose time has passed: at once, in the order they were handed over.
    while (m_timed.Peek(timeNs, data, size) && JackFrameAt(cycle, timeNs) < 0) {
        if (!WriteHead(m_timed, buffer, 0, data, size))
            return;
        m_late.fetch_add(1, std::memory_order_relaxed);
    }
    while (m_now.Peek(timeNs, data, size)) {
        // A message sent after a flush was asked for comes after what the flush writes: the
        // flush was published before it, so looking again now finds it.
        if (!WriteFlushed(buffer))
            return;
        if (!WriteHead(m_now, buffer, m_lastOffset, data, size))
            return;
    }
    while (m_timed.Peek(timeNs, data, size)) {
        std::int64_t offset = JackFrameAt(cycle, timeNs);
        if (offset >= frames) {
            if (timeNs - endNs <= kFarAheadNs)
                return; // a later period's
            offset = m_lastOffset;
        }
        // Events go in order of frames: one handed over out of order goes with the last.
        const bool late = offset < std::int64_t(m_lastOffset);
        if (!WriteHead(m_timed, buffer, std::uint32_t(std::max<std::int64_t>(offset, m_lastOffset)),
                       data, size))
            return;
        if (late)
            m_late.fetch_add(1, std::memory_order_relaxed);
    }
}

JackCycle CJackEarliestLine::Update(std::int64_t firstFrame, std::uint32_t frames,
                                    std::int64_t startNs, std::uint32_t rate,
                                    double periodNs) noexcept {
    if (rate == 0 || frames == 0)
        return JackCycle{frames, startNs, 0};
    const double nominal = 1e9 / double(rate);
    const double measured = periodNs / double(frames);
    const double frameNs = std::fabs(measured - nominal) <= nominal * 0.01 ? measured : nominal;
    const double observed = double(startNs - m_origin);
    if (!m_started) {
        m_started = true;
        m_origin = startNs;
        m_start = 0;
    } else {
        const double passed = double(firstFrame - m_frame) * frameNs;
        m_start = std::min(m_start + passed * (1 + kCreep), observed);
    }
    m_frame = firstFrame;
    // Keep the numbers small: move the origin along once in a while.
    if (m_start > 1e12) {
        const std::int64_t shift = std::llround(m_start);
        m_origin += shift;
        m_start -= double(shift);
    }
    return JackCycle{frames, m_origin + std::llround(m_start),
                     std::llround(double(frames) * frameNs)};
}

namespace {
// The settled loop's bandwidth.
constexpr double kBandwidthHz = 0.5;
} // namespace

JackCycle CJackCycleClock::Update(std::uint32_t firstFrame, std::uint32_t frames,
                                  std::int64_t startNs, std::int64_t periodNs,
                                  std::uint32_t rate) noexcept {
    JackCycle cycle{frames, startNs, periodNs};
    if (frames == 0 || periodNs <= 0)
        return cycle;
    const double nominal = rate ? double(frames) * 1e9 / rate : 0;
    const double observed = double(startNs - m_originNs);
    const bool continuous = m_locked && firstFrame == m_nextFrame;
    if (!continuous || std::fabs(observed - m_next) > 1e6) {
        m_locked = true;
        m_periods = 0;
        m_originNs = startNs;
        m_start = 0;
        m_period = nominal > 0 ? nominal : double(periodNs);
        m_next = m_period;
    } else {
        // Bandwidth B: omega = 2π·B·T, for a period of T seconds. Right after the start the
        // loop follows the phase closely and narrows period by period (like an average over
        // what it has seen), so the first estimates' noise does not linger. The length of a
        // period is only ever corrected as the settled loop does: a wide correction of it
        // would take one noisy period (after an xrun) as a new rate and extend it far ahead.
        ++m_periods;
        const double settled = 2 * 3.141592653589793 * kBandwidthHz * (m_period * 1e-9);
        const double omega =
            std::max(settled, std::min(0.7, std::sqrt(2.0) / double(m_periods + 1)));
        const double error = observed - m_next;
        m_start = m_next;
        m_next += std::sqrt(2.0) * omega * error + m_period;
        m_period += (nominal > 0 ? settled * settled : omega * omega) * error;
        if (nominal > 0)
            m_period = std::clamp(m_period, nominal * 0.99, nominal * 1.01);
    }
    m_nextFrame = firstFrame + frames;
    cycle.startNs = m_originNs + std::llround(m_start);
    cycle.periodNs = std::llround(m_next - m_start);
    // Keep the numbers small: move the origin along once in a while.
    if (m_start > 1e12) {
        const std::int64_t shift = std::llround(m_start);
        m_originNs += shift;
        m_start -= double(shift);
        m_next -= double(shift);
    }
    return cycle;
}
