// ALSA sequencer and JACK MIDI ports through RtMidi.
//
// A machine without an ALSA sequencer or a JACK server lists no ports; nothing fails and
// nothing is printed (the presence of each is probed quietly before RtMidi touches it, and
// RtMidi's own messages go to an error callback).
//
// Sending: RtMidi's ports are not safe for two senders at once, and the timer thread and the
// input threads may both send (MIDI thru). Each open port is guarded by a try-lock that is held
// only for the copy into the port: a sender that finds it taken spins a few rounds and then
// answers MIDIERR_NOTREADY, never waiting for long. RtMidi 5's sendMessage(const unsigned char*,
// size_t) takes the bytes without a std::vector, so no sender allocates. Underneath, ALSA sends
// with a non-blocking sequencer write, and JACK copies into a lock-free ring buffer that the
// JACK process thread empties every period.
//
// Receiving: see midi_in.h for the thread each API calls back on.
#pragma once

#include "platform/midi_backend.h"

#include <string>
#include <vector>

enum class RtMidiApiKind { Alsa, Jack };

struct RtPortInfo {
    RtMidiApiKind api;
    std::string portName;    // as RtMidi names it (opened by this name, not by index)
    std::string displayName; // the device name: without ALSA client numbers; JACK ones begin
                             // "JACK: "
};

// "Client:Port 24:0" -> "Client:Port" (client numbers change from run to run).
std::string AlsaDisplayName(const std::string& rtMidiName);
// Whether an RtMidi port name belongs to one of our own clients: "<client>:..." or, as JACK
// renames a second client of the same name, "<client>-NN:...". (A second running copy of the
// program is therefore not offered as a device either.)
bool IsOwnPortName(const std::string& rtMidiName, const std::string& clientName);

bool AlsaSequencerPresent();
bool JackServerRunning();

// Ports other clients offer, sorted by display name; our own client's ports are left out.
std::vector<RtPortInfo> ListRtMidiPorts(RtMidiApiKind api, bool outputs,
                                        const std::string& clientName);

std::unique_ptr<IMidiOutPort> OpenRtMidiOut(const RtPortInfo& port, const std::string& clientName,
                                            UINT& err);
std::unique_ptr<IMidiInSource> MakeRtMidiIn(const RtPortInfo& port, const std::string& clientName);
// The program's own input port, a virtual port other programs can connect to.
std::unique_ptr<IMidiInSource> MakeOwnInputPort(RtMidiApiKind api, const std::string& clientName,
                                                const std::string& portName);
