/*
 * Maps General MIDI program numbers and group indices to display names through two constant
 * tables, and maps a track's instrument value onto the program table. In the instrument value, 0
 * means none and 1-128 stand for programs 0-127. Every lookup checks both bounds and returns
 * nullptr instead of indexing outside a table. The names are string literals in static arrays, so
 * the returned pointers stay valid for the whole run and must not be freed.
 */
#include "song/gm_instruments.h"

namespace {

// Entries follow the order of the eight-name runs in kPrograms, so run k there is named by
// kGroups[k]. For example, "Violin" at index 40 lies in run 5, "Strings".
constexpr const char* kGroups[GM_GROUP_COUNT] = {"Piano",         "Chromatic Percussion",
                                                 "Organ",         "Guitar",
                                                 "Bass",          "Strings",
                                                 "Ensemble",      "Brass",
                                                 "Reed",          "Pipe",
                                                 "Synth Lead",    "Synth Pad",
                                                 "Synth Effects", "Ethnic",
                                                 "Percussive",    "Sound Effects"};

// Indexed by program number, so entry i names program i. The comments mark where each group's run
// of eight begins.
constexpr const char* kPrograms[GM_PROGRAM_COUNT] = {
    // Piano
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Rhodes Piano", "Chorused Piano", "Harpsichord", "Clavinet",
    // Chromatic Percussion
    "Celesta", "Glockenspiel", "Music box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells",
    "Dulcimer",
    // Organ
    "Hammond Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordian",
    "Harmonica", "Tango Accordian",
    // Guitar
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar",
    "Guitar Harmonics",
    // Bass
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    // Strings
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings",
    "Orchestral Harp", "Timpani",
    // Ensemble
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs",
    "Voice Oohs", "Synth Voice", "Orchestra Hit",
    // Brass
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1",
    "Synth Brass 2",
    // Reed
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet",
    // Pipe
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Bottle Blow", "Shakuhachi", "Whistle", "Ocarina",
    // Synth Lead
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (caliope lead)", "Lead 4 (chiff lead)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (brass + lead)",
    // Synth Pad
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)",
    "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    // Synth Effects
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    // Ethnic
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    // Percussive
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal",
    // Sound Effects
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter",
    "Applause", "Gunshot"};

} // namespace

const char* GmProgramName(int program) {
    // The parameter is signed, so a negative value is rejected here rather than wrapping into a
    // huge index.
    return program >= 0 && program < GM_PROGRAM_COUNT ? kPrograms[program] : nullptr;
}

const char* GmGroupName(int group) {
    return group >= 0 && group < GM_GROUP_COUNT ? kGroups[group] : nullptr;
}

const char* GmInstrumentName(WORD instrument) {
    // Zero is handled first: 0 - 1 would give -1, which GmProgramName turns into nullptr instead
    // of "None".
    if (instrument == 0)
        return "None";
    // Shifts the one-based value down by one: 1 gives program 0 "Acoustic Grand Piano", 128 gives
    // 127 "Gunshot", and 129 gives 128, which is out of range and yields nullptr.
    return GmProgramName(int(instrument) - 1);
}
