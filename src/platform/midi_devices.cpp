// The device lists: taken at the first call and by each RescanMidiDevices, real devices first,
// then the registered test devices.
#include "platform/midi_devices.h"

#include "platform/alsa/alsa_ports.h"
#include "platform/fluidsynth/fluid_engine.h"
#include "platform/fluidsynth/fluid_out.h"
#include "platform/jack/jack_ports.h"
#include "platform/midi_backend.h"
#include "platform/rtmidi/rtmidi_ports.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

const char* const kMidiMapperName = "MIDI Mapper";

namespace {

// Lets a test output be opened without handing over ownership.
class CBorrowedOut final : public IMidiOutPort {
public:
    explicit CBorrowedOut(IMidiOutPort* port) : m_port(port) {}
    UINT ShortMsg(DWORD msg) noexcept override { return m_port->ShortMsg(msg); }
    UINT Reset() override { return m_port->Reset(); }

private:
    IMidiOutPort* m_port;
};

} // namespace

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

namespace {

MidiPlatformOptions DefaultOptions() {
    MidiPlatformOptions o;
    if (const char* env = std::getenv("CANTORIX_MIDI_BACKENDS")) {
        const std::string v = env;
        o.alsa = v.find("alsa") != std::string::npos;
        o.jack = v.find("jack") != std::string::npos;
    }
    return o;
}

struct Lists {
    bool scanned = false;
    MidiPlatformOptions options = DefaultOptions();
    std::vector<MidiOutEntry> outs;
    std::vector<MidiInEntry> ins;
    std::vector<MidiOutEntry> testOuts;
    std::vector<MidiInEntry> testIns;
    std::set<std::string> outOpen, inOpen; // the claims of the open devices
};

Lists& L() {
    static Lists lists;
    return lists;
}

template <class Entry> void MakeNamesUnique(std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries)
        names.push_back(e.name);
    MakeDeviceNamesUnique(names);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = names[i];
}

void Scan() {
    Lists& l = L();
    l.outs.clear();
    l.ins.clear();
    const MidiPlatformOptions opt = l.options;

    MidiOutEntry synth;
    synth.name = "Built-in Synthesizer";
    synth.backend = "fluidsynth";
    const std::string sf = FindGeneralMidiSoundFont(opt.soundFont);
    synth.detail = "FluidSynth, SoundFont: " + (sf.empty() ? std::string("none found") : sf);
    synth.technology = MOD_SWSYNTH;
    synth.open = [opt](UINT& err) -> std::unique_ptr<IMidiOutPort> {
        return CFluidSynthOut::Open(opt.soundFont, opt.audioDriver, err);
    };
    l.outs.push_back(std::move(synth));

    const bool alsa = opt.alsa && AlsaSequencerPresent();
    const bool jack = opt.jack && JackServerRunning(opt.clientName);

    if (opt.ownInputPort && (alsa || jack)) {
        MidiInEntry own;
        own.name = opt.clientName + " Input";
        own.backend = "own-port";
        own.detail = std::string(alsa ? "ALSA" : "JACK") + " port other programs can play into";
        // On JACK the port joins our one client with the other ports.
        own.open = [alsa, opt](UINT&) -> std::unique_ptr<IMidiInSource> {
            if (!alsa)
                return MakeJackOwnInput(opt.clientName, opt.clientName + " Input");
            return MakeOwnInputPort(RtMidiApiKind::Alsa, opt.clientName, opt.clientName + " Input");
        };
        l.ins.push_back(std::move(own));
    }
    // Each list is one snapshot of the ports; a port is opened by its name, not its place.
    auto append = [](auto& to, auto from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    };
    if (alsa) {
        append(l.outs, ListAlsaOutputs(opt.clientName));
        append(l.ins, ListAlsaInputs(opt.clientName));
    }
    if (jack) {
        append(l.outs, ListJackOutputs(opt.clientName));
        append(l.ins, ListJackInputs(opt.clientName));
    }
    MakeNamesUnique(l.outs);
    MakeNamesUnique(l.ins);
    // Names are unique within a list and the same for the same port in every scan.
    for (MidiOutEntry& e : l.outs)
        e.claim = e.backend + '\n' + e.name;
    for (MidiInEntry& e : l.ins)
        e.claim = e.backend + '\n' + e.name;
    l.scanned = true;
}

Lists& Scanned() {
    Lists& l = L();
    if (!l.scanned)
        Scan();
    return l;
}

std::string TestClaim(const void* key) {
    char text[32];
    std::snprintf(text, sizeof text, "test\n%p", key);
    return text;
}

} // namespace

MidiPlatformOptions GetMidiOptions() {
    return L().options;
}
void SetMidiOptions(const MidiPlatformOptions& options) {
    L().options = options;
}

UINT RescanMidiDevices() {
    Scan();
    return MMSYSERR_NOERROR;
}

UINT MidiOutCount() {
    Lists& l = Scanned();
    return UINT(l.outs.size() + l.testOuts.size());
}

const MidiOutEntry* MidiOutEntryAt(UINT dev) {
    Lists& l = Scanned();
    if (dev < l.outs.size())
        return &l.outs[dev];
    dev -= UINT(l.outs.size());
    return dev < l.testOuts.size() ? &l.testOuts[dev] : nullptr;
}

UINT MidiInCount() {
    Lists& l = Scanned();
    return UINT(l.ins.size() + l.testIns.size());
}

const MidiInEntry* MidiInEntryAt(UINT dev) {
    Lists& l = Scanned();
    if (dev < l.ins.size())
        return &l.ins[dev];
    dev -= UINT(l.ins.size());
    return dev < l.testIns.size() ? &l.testIns[dev] : nullptr;
}

bool ClaimMidiOut(const std::string& claim) {
    return L().outOpen.insert(claim).second;
}
void ReleaseMidiOut(const std::string& claim) {
    L().outOpen.erase(claim);
}
bool ClaimMidiIn(const std::string& claim) {
    return L().inOpen.insert(claim).second;
}
void ReleaseMidiIn(const std::string& claim) {
    L().inOpen.erase(claim);
}

std::vector<MidiDeviceInfo> ListMidiOutDevices() {
    std::vector<MidiDeviceInfo> out;
    out.push_back({MIDI_MAPPER, kMidiMapperName, "mapper", "reaches the default output, device 0"});
    for (UINT d = 0; d < MidiOutCount(); ++d) {
        const MidiOutEntry* e = MidiOutEntryAt(d);
        out.push_back({d, e->name, e->backend, e->detail});
    }
    return out;
}

std::vector<MidiDeviceInfo> ListMidiInDevices() {
    std::vector<MidiDeviceInfo> out;
    for (UINT d = 0; d < MidiInCount(); ++d) {
        const MidiInEntry* e = MidiInEntryAt(d);
        out.push_back({d, e->name, e->backend, e->detail});
    }
    return out;
}

std::optional<UINT> FindMidiOutDevice(const std::string& name) {
    for (const MidiDeviceInfo& d : ListMidiOutDevices())
        if (d.name == name)
            return d.id;
    return std::nullopt;
}

std::optional<UINT> FindMidiInDevice(const std::string& name) {
    for (const MidiDeviceInfo& d : ListMidiInDevices())
        if (d.name == name)
            return d.id;
    return std::nullopt;
}

UINT RegisterTestMidiOut(const std::string& name, CTestMidiOut* port) {
    if (!port || name.empty())
        return MMSYSERR_INVALPARAM;
    MidiOutEntry e;
    e.name = name;
    e.backend = "test";
    e.detail = "test output";
    e.key = port;
    e.claim = TestClaim(port);
    e.open = [port](UINT&) -> std::unique_ptr<IMidiOutPort> {
        return std::make_unique<CBorrowedOut>(port);
    };
    Scanned().testOuts.push_back(std::move(e));
    return MMSYSERR_NOERROR;
}

UINT UnregisterTestMidiOut(CTestMidiOut* port) {
    Lists& l = Scanned();
    for (std::size_t i = 0; i < l.testOuts.size(); ++i) {
        if (l.testOuts[i].key != port)
            continue;
        l.testOuts.erase(l.testOuts.begin() + std::ptrdiff_t(i));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_BADDEVICEID;
}

UINT RegisterTestMidiIn(const std::string& name, CTestMidiIn* port) {
    if (!port || name.empty())
        return MMSYSERR_INVALPARAM;
    MidiInEntry e;
    e.name = name;
    e.backend = "test";
    e.detail = "test input";
    e.key = port;
    e.claim = TestClaim(port);
    e.open = [port](UINT&) -> std::unique_ptr<IMidiInSource> {
        return std::make_unique<CTestMidiInSource>(port);
    };
    Scanned().testIns.push_back(std::move(e));
    return MMSYSERR_NOERROR;
}

UINT UnregisterTestMidiIn(CTestMidiIn* port) {
    Lists& l = Scanned();
    for (std::size_t i = 0; i < l.testIns.size(); ++i) {
        if (l.testIns[i].key != port)
            continue;
        l.testIns.erase(l.testIns.begin() + std::ptrdiff_t(i));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_BADDEVICEID;
}
