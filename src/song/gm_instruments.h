// The General MIDI instrument table: 128 programs in 16 groups of 8, with the names the
// program shows (track list, instrument dialog, command-line tool).
#pragma once

#include "platform/types.h"

constexpr int GM_PROGRAM_COUNT = 128;
constexpr int GM_GROUP_COUNT = 16;
constexpr int GM_GROUP_SIZE = 8;

// Name of General MIDI program 0-127; nullptr outside that range.
const char* GmProgramName(int program);
// Name of group 0-15 ("Piano" ... "Sound Effects"); nullptr outside that range.
const char* GmGroupName(int group);
// Name for a track's instrument value: "None" for 0, the program's name for 1-128,
// nullptr otherwise.
const char* GmInstrumentName(WORD instrument);
