// Input handles: like output handles they live for the whole run, so a stale handle is
// rejected rather than followed into freed memory.
#include "platform/midi_in.h"

#include "platform/clock.h"
#include "platform/midi_backend.h"
#include "platform/timer.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

namespace {

// Allocated on the heap and never deleted, so every handle object stays at its address for the
// whole run, even during static destruction.
std::deque<std::unique_ptr<CMidiInHandle>>& Handles() {
    static auto* handles = new std::deque<std::unique_ptr<CMidiInHandle>>;
    return *handles;
}

// A linear search by address. A pointer that did not come from midiInOpen gives nullptr.
CMidiInHandle* Find(HMIDIIN hmi) {
    for (auto& h : Handles())
        if (h.get() == hmi)
            return h.get();
    return nullptr;
}

std::int64_t NowNs() {
    return GetTimerService().Clock().NowNs();
}

} // namespace

CMidiInHandle::CMidiInHandle(UINT device, MIDIINPROC callback, DWORD_PTR instance)
    : m_device(device), m_callback(callback), m_instance(instance) {}

// Stamps the message with the timer service's clock at the moment of the call.
void CMidiInHandle::Deliver(DWORD msg) noexcept {
    DeliverAtNs(msg, NowNs());
}

// m_inFlight is raised before m_started is read. Stop clears m_started and then waits for zero, so
// it cannot return while this callback runs. Example: start at 1,000,000,000 ns and a message at
// 1,002,500,300 ns give ns = 2,500,300, ms = 2 and fraction 500,300. Times before the start clamp
// to 0, and ms saturates at 0xFFFFFFFF.
void CMidiInHandle::DeliverAtNs(DWORD msg, std::int64_t timeNs) noexcept {
    m_inFlight.fetch_add(1);
    if (m_started.load() && m_callback) {
        std::int64_t ns = timeNs - m_startNs.load(std::memory_order_relaxed);
        if (ns < 0)
            ns = 0;
        const std::int64_t ms = std::min<std::int64_t>(ns / 1000000, 0xFFFFFFFF);
        m_callback(this, MIM_DATA, m_instance, msg,
                   MakeMidiInStamp(DWORD(ms), DWORD(ns % 1000000)));
    }
    m_inFlight.fetch_sub(1);
}

// The caller's millisecond stamp is passed through unchanged. Its high 32 bits are zero, so
// MidiInStampFraction reads 0.
void CMidiInHandle::DeliverAt(DWORD msg, DWORD timeMs) noexcept {
    m_inFlight.fetch_add(1);
    if (m_started.load() && m_callback)
        m_callback(this, MIM_DATA, m_instance, msg, timeMs);
    m_inFlight.fetch_sub(1);
}

void CMidiInHandle::Stop() {
    m_started.store(false);
    // A delivery that saw "started" may still be in the callback: wait for it to leave.
    while (m_inFlight.load() != 0)
        std::this_thread::yield();
}

UINT midiInGetNumDevs() {
    return MidiInCount();
}

UINT midiInGetDevCaps(UINT dev, MIDIINCAPS* caps, UINT size) {
    if (!caps || size < sizeof(MIDIINCAPS))
        return MMSYSERR_INVALPARAM;
    const MidiInEntry* e = MidiInEntryAt(dev);
    if (!e)
        return MMSYSERR_BADDEVICEID;
    *caps = MIDIINCAPS{};
    caps->vDriverVersion = 0x0100;
    CopyDeviceName(e->name, caps->szPname, sizeof caps->szPname);
    return MMSYSERR_NOERROR;
}

UINT midiInOpen(HMIDIIN* phmi, UINT dev, MIDIINPROC callback, DWORD_PTR instance, DWORD flags) {
    if (!phmi)
        return MMSYSERR_INVALPARAM;
    *phmi = nullptr;
    // CALLBACK_FUNCTION requires a callback. Any flag other than CALLBACK_FUNCTION must be
    // CALLBACK_NULL, and in that case any callback given is dropped (see the handle's constructor
    // call below).
    if (flags == CALLBACK_FUNCTION ? callback == nullptr : flags != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    const MidiInEntry* e = MidiInEntryAt(dev);
    if (!e)
        return MMSYSERR_BADDEVICEID;
    const std::string claim = e->claim;
    // The claim is taken before anything is opened, so a second open of the same device fails with
    // MMSYSERR_ALLOCATED. Every failure path below releases it again.
    if (!ClaimMidiIn(claim))
        return MMSYSERR_ALLOCATED;
    try {
        UINT err = MMSYSERR_ERROR;
        // err starts as MMSYSERR_ERROR, so an open that returns null without setting err still
        // reports an error.
        auto source = e->open(err);
        if (!source) {
            ReleaseMidiIn(claim);
            return err;
        }
        auto handle = std::make_unique<CMidiInHandle>(
            dev, flags == CALLBACK_FUNCTION ? callback : nullptr, instance);
        handle->m_claim = claim;
        // The source receives the handle it delivers to. The handle joins Handles only if this
        // succeeds, so a failed open leaves no handle behind.
        err = source->Open(handle.get());
        if (err != MMSYSERR_NOERROR) {
            ReleaseMidiIn(claim);
            return err;
        }
        handle->m_source = std::move(source);
        Handles().push_back(std::move(handle));
    } catch (const std::bad_alloc&) {
        ReleaseMidiIn(claim);
        return MMSYSERR_NOMEM;
    }
    // The handle just pushed.
    CMidiInHandle* h = Handles().back().get();
    *phmi = h;
    if (h->m_callback)
        h->m_callback(h, MIM_OPEN, h->m_instance, 0, 0);
    return MMSYSERR_NOERROR;
}

UINT midiInStart(HMIDIIN hmi) {
    CMidiInHandle* h = Find(hmi);
    if (!h || !h->m_open.load())
        return MMSYSERR_INVALHANDLE;
    // Waiting for deliveries in flight before moving m_startNs keeps a delivery from mixing the
    // old start with the new one.
    h->Stop(); // restarting: the clock goes back to 0 for every later message
    h->m_startNs.store(NowNs(), std::memory_order_relaxed);
    h->m_started.store(true);
    return MMSYSERR_NOERROR;
}

UINT midiInStop(HMIDIIN hmi) {
    CMidiInHandle* h = Find(hmi);
    if (!h || !h->m_open.load())
        return MMSYSERR_INVALHANDLE;
    h->Stop();
    return MMSYSERR_NOERROR;
}

UINT midiInReset(HMIDIIN hmi) {
    return midiInStop(hmi);
}

UINT midiInClose(HMIDIIN hmi) {
    CMidiInHandle* h = Find(hmi);
    // The exchange lets only the first close proceed, so any later close of the same handle gets
    // MMSYSERR_INVALHANDLE.
    if (!h || !h->m_open.exchange(false))
        return MMSYSERR_INVALHANDLE;
    h->Stop();
    h->m_source->Close();
    h->m_source.reset();
    // The claim is released only after the source is closed, so the device can then be opened
    // again under any number.
    ReleaseMidiIn(h->m_claim);
    if (h->m_callback)
        h->m_callback(h, MIM_CLOSE, h->m_instance, 0, 0);
    return MMSYSERR_NOERROR;
}

UINT midiInGetErrorText(UINT err, char* text, UINT size) {
    return MidiErrorText(err, text, size);
}
