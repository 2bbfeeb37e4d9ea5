// The test devices as entries of the device lists, and the backends tests run on.
#include "platform/midi_backend.h"
#include "platform/midi_devices.h"
#include "platform/test/test_backends.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"

#include <memory>

namespace {

// Lets a test output be opened without handing over ownership.
class CBorrowedOut final : public IMidiOutPort {
public:
    explicit CBorrowedOut(IMidiOutPort* port) : m_port(port) {}
    // Every call is forwarded unchanged; destroying this wrapper, which the entry's open function
    // hands out as a unique_ptr, leaves the test's object alive.
    UINT ShortMsg(DWORD msg) noexcept override { return m_port->ShortMsg(msg); }
    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        return m_port->LongMsg(data, size);
    }
    UINT Reset() override { return m_port->Reset(); }
    UINT Check() const noexcept override { return m_port->Check(); }

private:
    IMidiOutPort* m_port;
};

} // namespace

// Opening only publishes the sink handle into the test port, and CTestMidiIn reads it with acquire
// ordering, so messages sent before Open or after Close are dropped.
class CTestMidiInSource final : public IMidiInSource {
public:
    explicit CTestMidiInSource(CTestMidiIn* port) : m_port(port) {}
    UINT Open(CMidiInHandle* sink) override {
        m_port->m_handle.store(sink, std::memory_order_release);
        return MMSYSERR_NOERROR;
    }
    void Close() override { m_port->m_handle.store(nullptr, std::memory_order_release); }

private:
    CTestMidiIn* m_port;
};

UINT RegisterTestMidiOut(const std::string& name, CTestMidiOut* port) {
    if (!port || name.empty())
        return MMSYSERR_INVALPARAM;
    MidiOutEntry e;
    e.name = name;
    e.backend = "test";
    e.detail = "test output";
    // The port pointer is the entry's key, so the unregister functions remove the entry by that
    // same pointer.
    e.key = port;
    // Each open builds a fresh borrowing wrapper and leaves the error code untouched.
    e.open = [port](UINT&) -> std::unique_ptr<IMidiOutPort> {
        return std::make_unique<CBorrowedOut>(port);
    };
    return AddExtraMidiOut(std::move(e));
}

UINT UnregisterTestMidiOut(CTestMidiOut* port) {
    return RemoveExtraMidiOut(port);
}

UINT RegisterTestMidiIn(const std::string& name, CTestMidiIn* port) {
    if (!port || name.empty())
        return MMSYSERR_INVALPARAM;
    MidiInEntry e;
    e.name = name;
    e.backend = "test";
    e.detail = "test input";
    e.key = port;
    // Each open yields a new source bound to the same CTestMidiIn; a later open replaces the
    // earlier handle stored in m_handle.
    e.open = [port](UINT&) -> std::unique_ptr<IMidiInSource> {
        return std::make_unique<CTestMidiInSource>(port);
    };
    return AddExtraMidiIn(std::move(e));
}

UINT UnregisterTestMidiIn(CTestMidiIn* port) {
    return RemoveExtraMidiIn(port);
}

UINT UseTestMidiBackends(bool jack) {
    // The options are applied before the rescan, which then rebuilds the device lists with them.
    MidiPlatformOptions o;
    o.alsa = false;
    o.jack = jack;
    o.audioDriver = "none";
    SetMidiOptions(o);
    return RescanMidiDevices();
}
