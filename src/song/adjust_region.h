// Velocity and pitch adjustment of the notes in a region of measures.
#pragma once

#include "platform/types.h"

#include <cstdint>

class CSong;

constexpr WORD ADJUST_VOLUME = 1;
constexpr WORD ADJUST_PITCH = 2;

// Volume amount first, pitch amount second; an adjustment reads only its own member.
struct AdjustAmounts {
    std::int16_t volume = 0;
    std::int16_t pitch = 0;
};

// Tracks and measures count from 1 and are inclusive. Volume adds to the velocity of every note
// on in the region, kept within 1-127 so that a note stays a note; pitch adds semitones to every
// note on in the region and to its note off (also when that lies after the region), kept within
// 0-127. Any other mode changes nothing. Times, and so the list order, are untouched.
void AdjustRegion(CSong& song, WORD firstTrack, WORD lastTrack, DWORD firstMeasure,
                  DWORD lastMeasure, WORD mode, const AdjustAmounts& amounts);
