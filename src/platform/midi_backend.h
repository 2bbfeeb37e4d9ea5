// What the device lists are made of: one entry per device, with a way to open it. Internal to
// the platform library (the backends and the device lists).
#pragma once

#include "platform/midi_in.h"
#include "platform/midi_out.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Bytes in a short message with this status (1-3), or 0 when the status cannot be sent as a
// short message (a data byte, or the start or end of a system exclusive message).
constexpr int ShortMsgLength(BYTE status) {
    if (status < 0x80 || status == 0xF0 || status == 0xF7)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2)
        return 3;
    if (status < 0xE0 || status == 0xF1 || status == 0xF3)
        return 2;
    return 1;
}

// The bytes of short message `msg` (status in bits 0-7) into `bytes`; its length, 0 when it is
// none (see ShortMsgLength).
inline int ShortMsgBytes(DWORD msg, BYTE bytes[3]) noexcept {
    bytes[0] = BYTE(msg & 0xFF);
    bytes[1] = BYTE((msg >> 8) & 0x7F);
    bytes[2] = BYTE((msg >> 16) & 0x7F);
    return ShortMsgLength(bytes[0]);
}

// Runs `send` while holding `busy`, for outputs that two threads may send to at once (the
// timer thread and MIDI thru). Never blocks: after a short spin the message is refused with
// MIDIERR_NOTREADY, which the callers retry. Real-time safe.
template <class Send> UINT SendExclusively(std::atomic_flag& busy, Send&& send) noexcept {
    for (int spin = 0; spin < 200; ++spin) {
        if (!busy.test_and_set(std::memory_order_acquire)) {
            const UINT r = send();
            busy.clear(std::memory_order_release);
            return r;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return MIDIERR_NOTREADY;
}

// The receiving end an input backend delivers to. Deliver may be called from any one thread at
// a time per device (the backend's); it is real-time safe.
class CMidiInHandle {
public:
    CMidiInHandle(UINT device, MIDIINPROC callback, DWORD_PTR instance);

    // A short message from the device; stamped with the time since midiInStart.
    void Deliver(DWORD msg) noexcept;
    // The same with a time stamp chosen by the sender (test inputs).
    void DeliverAt(DWORD msg, DWORD timeMs) noexcept;
    // A short message that arrived at `timeNs` on the timer service's clock (a JACK port
    // stamps each message from its frame): stamped with the time since midiInStart, to the
    // nanosecond (see MIDIINPROC), 0 for a message from before the start.
    void DeliverAtNs(DWORD msg, std::int64_t timeNs) noexcept;

    UINT Device() const { return m_device; }

private:
    friend UINT midiInStart(HMIDIIN);
    friend UINT midiInStop(HMIDIIN);
    friend UINT midiInReset(HMIDIIN);
    friend UINT midiInOpen(HMIDIIN*, UINT, MIDIINPROC, DWORD_PTR, DWORD);
    friend UINT midiInClose(HMIDIIN);
    void Stop();

    const UINT m_device;
    const MIDIINPROC m_callback;
    const DWORD_PTR m_instance;
    std::atomic<bool> m_open{true};
    std::atomic<bool> m_started{false};
    std::atomic<std::int64_t> m_startNs{0};
    std::atomic<int> m_inFlight{0};
    std::unique_ptr<class IMidiInSource> m_source;
    std::string m_claim; // releases the device at close
};

// An input backend: once opened, delivers every short message to its handle until closed.
class IMidiInSource {
public:
    virtual ~IMidiInSource() = default;
    // Begins delivering to `sink`; an error code when the port cannot be opened.
    virtual UINT Open(CMidiInHandle* sink) = 0;
    // Stops delivering; when it returns no delivery is running.
    virtual void Close() = 0;
};

struct MidiOutEntry {
    std::string name;
    std::string backend;
    std::string detail;
    WORD technology = MOD_MIDIPORT;
    // Opens the port; on failure returns null and sets err.
    std::function<std::unique_ptr<IMidiOutPort>(UINT& err)> open;
    const void* key = nullptr; // identifies a test device
    // What marks the device open: the same device keeps it across scans, whatever its number.
    std::string claim;
};

struct MidiInEntry {
    std::string name;
    std::string backend;
    std::string detail;
    std::function<std::unique_ptr<IMidiInSource>(UINT& err)> open;
    const void* key = nullptr;
    std::string claim;
};

// Copies name into a fixed buffer of `size` bytes, cutting it on a UTF-8 character boundary.
void CopyDeviceName(const std::string& name, char* out, std::size_t size);
// Cuts names to MAXPNAMELEN - 1 bytes and numbers repeats ("Name (2)"), so every name is a
// unique settings key.
void MakeDeviceNamesUnique(std::vector<std::string>& names);
// Whether a port name ("client:port") belongs to one of our own clients: "<client>:..." or, as
// JACK renames a second client of the same name, "<client>-NN:...". (A second running copy of
// the program is therefore not offered as a device either.)
bool IsOwnPortName(const std::string& portName, const std::string& clientName);
// Shared error texts of the MIDI services.
UINT MidiErrorText(UINT err, char* text, UINT size);

// The device lists (midi_devices.cpp). UI thread. Scans at the first call.
UINT MidiOutCount();
const MidiOutEntry* MidiOutEntryAt(UINT dev);
UINT MidiInCount();
const MidiInEntry* MidiInEntryAt(UINT dev);
// Marks a device open by its entry's claim; false when it already is. A scan may renumber the
// devices while some are open: the claim follows the device, not its number.
bool ClaimMidiOut(const std::string& claim);
void ReleaseMidiOut(const std::string& claim);
bool ClaimMidiIn(const std::string& claim);
void ReleaseMidiIn(const std::string& claim);
extern const char* const kMidiMapperName;
