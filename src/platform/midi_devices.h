// The MIDI device lists behind midiOutGetNumDevs / midiInGetNumDevs, the options that shape
// them, and devices added from outside the back ends. UI thread only (except where noted).
#pragma once

#include "platform/types.h"

#include <optional>
#include <string>
#include <vector>

struct MidiOutEntry;
struct MidiInEntry;

struct MidiPlatformOptions {
    // Look for ALSA sequencer ports and JACK ports.
    bool alsa = true;
    bool jack = true;
    // Offer the program's own input port.
    bool ownInputPort = true;
    // Client name shown by ALSA and JACK; the own input port is "<clientName> Input".
    std::string clientName = "Cantorix";
    // The built-in synthesizer's SoundFont; empty: CANTORIX_SOUNDFONT, then the system's
    // General MIDI SoundFont.
    std::string soundFont;
    // The built-in synthesizer's audio driver ("jack", "pipewire", "pulseaudio", "alsa", ...);
    // "none" for silence; empty: CANTORIX_AUDIO_DRIVER, then the first that opens.
    std::string audioDriver;
};

// The options in force. By default CANTORIX_MIDI_BACKENDS ("alsa,jack", "alsa", "jack" or
// "none") may switch the port backends off.
MidiPlatformOptions GetMidiOptions();
// Takes effect at the next scan: call before the first device call, or follow with
// RescanMidiDevices.
void SetMidiOptions(const MidiPlatformOptions& options);

// Takes the device lists again, to find the ports that appeared or went away since. Open devices
// stay open and keep working, but numbers handed out before may now stand for other devices:
// look devices up again by name (FindMidiOutDevice, FindMidiInDevice) after a scan. A device
// that is open cannot be opened a second time, whatever its number now.
UINT RescanMidiDevices();

struct MidiDeviceInfo {
    UINT id;             // device number (MIDI_MAPPER for the mapper)
    std::string name;    // the menu text and settings key
    std::string backend; // "fluidsynth", "alsa", "jack", "own-port", "test", "mapper"
    std::string detail;  // e.g. the SoundFont, or the ALSA/JACK port it stands for
};
// Every output device in number order, the mapper first (for listings such as "devices").
std::vector<MidiDeviceInfo> ListMidiOutDevices();
std::vector<MidiDeviceInfo> ListMidiInDevices();
// The device whose name is exactly `name` (the mapper's name gives MIDI_MAPPER).
std::optional<UINT> FindMidiOutDevice(const std::string& name);
std::optional<UINT> FindMidiInDevice(const std::string& name);

// Devices added from outside the back ends (the test devices of src/platform/test), appended
// after the real ones in the order added, told apart by their entry's key. Adding and removing
// them (also while open, as a port that goes away) makes devices appear and disappear.
UINT AddExtraMidiOut(MidiOutEntry entry);
UINT RemoveExtraMidiOut(const void* key);
UINT AddExtraMidiIn(MidiInEntry entry);
UINT RemoveExtraMidiIn(const void* key);
