// Deterministic test input: a test registers it as an input device (RegisterTestMidiIn) and
// feeds it from its own thread; the device's callback then runs on that thread.
#pragma once

#include "platform/midi_in.h"

#include <atomic>

#include <string>

class CTestMidiIn;

// Makes `port` an input device named `name`, after the real ones. The object must outlive its
// registration and every open handle.
UINT RegisterTestMidiIn(const std::string& name, CTestMidiIn* port);
UINT UnregisterTestMidiIn(CTestMidiIn* port);

class CTestMidiIn {
public:
    // Delivers a short message with the given time stamp, as a device would. Dropped unless the
    // device is open and started. Several threads may feed one test input only if the callback
    // they reach allows it (a real device delivers from one thread).
    void Send(DWORD msg, DWORD timeMs);
    // The same, stamped with the milliseconds since midiInStart on the timer service's clock.
    void SendNow(DWORD msg);

    bool IsOpen() const { return m_handle.load() != nullptr; }

private:
    friend class CTestMidiInSource;
    std::atomic<CMidiInHandle*> m_handle{nullptr};
};
