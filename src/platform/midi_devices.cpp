// The device lists: taken at the first call and by each RescanMidiDevices, real devices first,
// then the registered test devices.
#include "platform/midi_devices.h"

#include "platform/alsa/alsa_ports.h"
#include "platform/fluidsynth/fluid_engine.h"
#include "platform/fluidsynth/fluid_out.h"
#include "platform/jack/jack_ports.h"
#include "platform/midi_backend.h"
#include "platform/rtmidi/rtmidi_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// The mapper's name is shared by ListMidiOutDevices and midiOutGetDevCaps. Because the mapper row
// carries id MIDI_MAPPER, FindMidiOutDevice(kMidiMapperName) resolves to MIDI_MAPPER.
const char* const kMidiMapperName = "MIDI Mapper";

namespace {

// Starts from the struct's defaults. When the variable is set, a backend stays on only if its name
// occurs anywhere in the value. So "alsa,jack" keeps both, "alsa" keeps only ALSA, and "none" or
// an empty value turns both off. When the variable is unset, both stay on.
MidiPlatformOptions DefaultOptions() {
    MidiPlatformOptions o;
    if (const char* env = std::getenv("CANTORIX_MIDI_BACKENDS")) {
        const std::string v = env;
        o.alsa = v.find("alsa") != std::string::npos;
        o.jack = v.find("jack") != std::string::npos;
    }
    return o;
}

// Scan replaces outs and ins wholesale, but the extras and the open claims outlive every rescan.
// That is how an open device stays taken after its number changes.
struct Lists {
    bool scanned = false;
    // This default is evaluated once, when L() first builds the static, so the environment is read
    // on the first call into this file.
    MidiPlatformOptions options = DefaultOptions();
    std::vector<MidiOutEntry> outs;
    std::vector<MidiInEntry> ins;
    // Extras are numbered after the scanned devices and are never touched by Scan.
    std::vector<MidiOutEntry> extraOuts;
    std::vector<MidiInEntry> extraIns;
    std::set<std::string> outOpen, inOpen; // the claims of the open devices
};

// A function-local static, built on first use and then shared by every function here.
Lists& L() {
    static Lists lists;
    return lists;
}

// The names are copied out, made unique, and written back by index. This relies on
// MakeDeviceNamesUnique keeping the vector's size and order, which it does by rewriting each
// element in place.
template <class Entry> void MakeNamesUnique(std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries)
        names.push_back(e.name);
    MakeDeviceNamesUnique(names);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = names[i];
}

// Rebuilds both lists in device order. Output 0 is always the built-in synthesizer, which is what
// the mapper opens. Then come the own input ports, then ALSA ports, then JACK ports. The options
// are copied once, so every open lambda captures the options of this scan even if SetMidiOptions
// is called later.
void Scan() {
    Lists& l = L();
    l.outs.clear();
    l.ins.clear();
    const MidiPlatformOptions opt = l.options;

    MidiOutEntry synth;
    synth.name = "Built-in Synthesizer";
    synth.backend = "fluidsynth";
    // The SoundFont is looked up only for the detail text. The open lambda passes the raw option
    // again, so the file is chosen anew when the device opens.
    const std::string sf = FindGeneralMidiSoundFont(opt.soundFont);
    synth.detail = "FluidSynth, SoundFont: " + (sf.empty() ? std::string("none found") : sf);
    synth.technology = MOD_SWSYNTH;
    synth.open = [opt](UINT& err) -> std::unique_ptr<IMidiOutPort> {
        return CFluidSynthOut::Open(opt.soundFont, opt.audioDriver, err, opt.clientName);
    };
    l.outs.push_back(std::move(synth));

    // A backend counts only if it is enabled and reachable at scan time. A JACK server started
    // later appears only after RescanMidiDevices.
    const bool alsa = opt.alsa && AlsaSequencerPresent();
    const bool jack = opt.jack && JackServerRunning(opt.clientName);

    // The program's own input, which other programs play into: a port of our ALSA client and
    // one of our JACK client, each a device of its own (their threads deliver independently).
    // Alone, either is "Cantorix Input"; together the JACK one is "Cantorix Input (JACK)".
    if (opt.ownInputPort && alsa) {
        MidiInEntry own;
        own.name = opt.clientName + " Input";
        own.backend = "own-port";
        own.detail = "ALSA port other programs can play into";
        own.open = [opt](UINT&) -> std::unique_ptr<IMidiInSource> {
            return MakeOwnInputPort(RtMidiApiKind::Alsa, opt.clientName, opt.clientName + " Input");
        };
        l.ins.push_back(std::move(own));
    }
    if (opt.ownInputPort && jack) {
        MidiInEntry own;
        own.name = opt.clientName + (alsa ? " Input (JACK)" : " Input");
        own.backend = "own-port";
        own.detail = "JACK port other programs can play into";
        // The port joins our one client with the other ports.
        own.open = [opt](UINT&) -> std::unique_ptr<IMidiInSource> {
            return MakeJackOwnInput(opt.clientName, opt.clientName + " Input");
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
    // Deduplication runs per list after all back ends have been appended, in list order. Two ports
    // called "Synth" become "Synth" and "Synth (2)". Extras are never part of this pass.
    MakeNamesUnique(l.outs);
    MakeNamesUnique(l.ins);
    // Names are unique within a list and the same for the same port in every scan.
    for (MidiOutEntry& e : l.outs)
        e.claim = e.backend + '\n' + e.name;
    // For both lists the claim is backend, newline, name. The same port name under ALSA and under
    // JACK therefore gives two claims, and the same port gives the same claim after a rescan, so
    // an open device is still seen as taken.
    for (MidiInEntry& e : l.ins)
        e.claim = e.backend + '\n' + e.name;
    // The flag is set last, after the lists are complete.
    l.scanned = true;
}

// Every public accessor goes through here, so the first of them triggers the first scan.
Lists& Scanned() {
    Lists& l = L();
    if (!l.scanned)
        Scan();
    return l;
}

// An extra device's claim is built from its key's address. Extras with different keys never share
// a claim, and re-adding the same key gives the same claim.
std::string ExtraClaim(const void* key) {
    char text[32];
    std::snprintf(text, sizeof text, "extra\n%p", key);
    return text;
}

} // namespace

MidiPlatformOptions GetMidiOptions() {
    return L().options;
}
// Only stores the options. Nothing changes until the next Scan, whether that is the lazy first one
// or RescanMidiDevices.
void SetMidiOptions(const MidiPlatformOptions& options) {
    L().options = options;
}

// Always reports success. Extras and claims are left as they are.
UINT RescanMidiDevices() {
    Scan();
    return MMSYSERR_NOERROR;
}

UINT MidiOutCount() {
    Lists& l = Scanned();
    return UINT(l.outs.size() + l.extraOuts.size());
}

// Numbers index outs first, then continue into extraOuts. With 3 scanned outputs and 2 extras, dev
// 4 gives extraOuts[1] and dev 5 gives nullptr. The pointer refers into a vector, so it lasts only
// until the next scan, add or remove.
const MidiOutEntry* MidiOutEntryAt(UINT dev) {
    Lists& l = Scanned();
    if (dev < l.outs.size())
        return &l.outs[dev];
    dev -= UINT(l.outs.size());
    return dev < l.extraOuts.size() ? &l.extraOuts[dev] : nullptr;
}

UINT MidiInCount() {
    Lists& l = Scanned();
    return UINT(l.ins.size() + l.extraIns.size());
}

const MidiInEntry* MidiInEntryAt(UINT dev) {
    Lists& l = Scanned();
    if (dev < l.ins.size())
        return &l.ins[dev];
    dev -= UINT(l.ins.size());
    return dev < l.extraIns.size() ? &l.extraIns[dev] : nullptr;
}

// set::insert reports whether the claim was new. False means the device is already open, which
// midiOutOpen turns into MMSYSERR_ALLOCATED.
bool ClaimMidiOut(const std::string& claim) {
    return L().outOpen.insert(claim).second;
}
// Erasing a claim that was never taken does nothing.
void ReleaseMidiOut(const std::string& claim) {
    L().outOpen.erase(claim);
}
bool ClaimMidiIn(const std::string& claim) {
    return L().inOpen.insert(claim).second;
}
void ReleaseMidiIn(const std::string& claim) {
    L().inOpen.erase(claim);
}

// The mapper row comes first even when no device exists, although midiOutGetDevCaps rejects the
// mapper in that case.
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

// Returns the first exact match in listing order. Extras are not deduplicated, so an extra that
// shares a scanned port's name loses to that port.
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

// The key, the name and the open function are all required. Any claim passed in is overwritten.
// Duplicate keys are not rejected. Going through Scanned guarantees that the first scan has run,
// so extras land after the real devices.
UINT AddExtraMidiOut(MidiOutEntry entry) {
    if (!entry.key || entry.name.empty() || !entry.open)
        return MMSYSERR_INVALPARAM;
    entry.claim = ExtraClaim(entry.key);
    Scanned().extraOuts.push_back(std::move(entry));
    return MMSYSERR_NOERROR;
}

// Erasing shifts every later extra down by one number. Only the first entry with this key is
// removed. The device's claim is not released here.
UINT RemoveExtraMidiOut(const void* key) {
    Lists& l = Scanned();
    for (std::size_t i = 0; i < l.extraOuts.size(); ++i) {
        if (l.extraOuts[i].key != key)
            continue;
        l.extraOuts.erase(l.extraOuts.begin() + std::ptrdiff_t(i));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_BADDEVICEID;
}

UINT AddExtraMidiIn(MidiInEntry entry) {
    if (!entry.key || entry.name.empty() || !entry.open)
        return MMSYSERR_INVALPARAM;
    entry.claim = ExtraClaim(entry.key);
    Scanned().extraIns.push_back(std::move(entry));
    return MMSYSERR_NOERROR;
}

UINT RemoveExtraMidiIn(const void* key) {
    Lists& l = Scanned();
    for (std::size_t i = 0; i < l.extraIns.size(); ++i) {
        if (l.extraIns[i].key != key)
            continue;
        l.extraIns.erase(l.extraIns.begin() + std::ptrdiff_t(i));
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_BADDEVICEID;
}
