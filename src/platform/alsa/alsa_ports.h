// ALSA sequencer ports through alsa-lib. A port is taken by its address (client:port) from one
// snapshot of the sequencer's port list, and opening it checks that the port at that address
// still bears the listed name, before and after subscribing to it: a port list that changes
// meanwhile can neither send us to another port nor leave us unconnected unnoticed.
//
// Sending: a non-blocking direct write to the sequencer (no queue). The timer thread and the
// MIDI input threads may both send: a try-lock held only for the write keeps them apart, and a
// sender that finds it taken answers MIDIERR_NOTREADY after a few rounds instead of waiting.
//
// Receiving: a thread of the source's own (normal priority) waits on the sequencer and delivers
// each short message.
#pragma once

#include "platform/midi_backend.h"

#include <memory>
#include <string>
#include <vector>

bool AlsaSequencerPresent();

// The sequencer's MIDI ports of other clients, taken in one pass, sorted by name: the ports we
// can write to and the ports we can read from. Device names are "client:port" without the
// numbers (they change from run to run); our own client's ports are left out.
std::vector<MidiOutEntry> ListAlsaOutputs(const std::string& clientName);
std::vector<MidiInEntry> ListAlsaInputs(const std::string& clientName);
