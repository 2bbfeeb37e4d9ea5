// What the engine commands share: positions and output devices as the user names them, and the
// metronome click that stands for the program's beep.
#pragma once

#include <cstdint>

#include "platform/midi_out.h"
#include "song/song.h"

#include <optional>
#include <string>

// MEASURE[:BEAT[:CLOCK]] in the song's time signature; nullopt when it does not name a tick of
// the song (beat beyond the measure, clock beyond the beat, a tick past 32 bits).
std::optional<DWORD> ParsePosition(const std::string& text, const TimeSignature& ts);

// A device number, -1 or "mapper" for the mapper, or a name: exact first, then a unique part
// of one. nullopt when nothing (or more than one device) matches.
std::optional<int> ParseDevice(const std::string& text);

// The product name of output device `dev` (MIDI_MAPPER included).
std::string OutputName(UINT dev);

// A short percussion click on channel 10 of the output, higher and louder on the first beat of
// a measure, meant for `dueNs` on the output's clock (the beat's time, CMidiOutWnd::GetBeatDueNs),
// so an output that places messages in time plays it with the beat.
void SendMetronomeClick(HMIDIOUT hmo, bool downbeat, std::int64_t dueNs);
