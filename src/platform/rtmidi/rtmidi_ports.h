// The program's own input port through RtMidi: a virtual ALSA sequencer or JACK port that other
// programs connect to and play into. (Ports of other programs are opened through the ALSA and
// JACK backends in platform/alsa and platform/jack, which connect by name.) The device lists use
// it on the ALSA sequencer; on JACK the own port joins our one client (platform/jack).
//
// Receiving: see midi_in.h for the thread each API calls back on.
#pragma once

#include "platform/midi_backend.h"

#include <string>

enum class RtMidiApiKind { Alsa, Jack };

std::unique_ptr<IMidiInSource> MakeOwnInputPort(RtMidiApiKind api, const std::string& clientName,
                                                const std::string& portName);
