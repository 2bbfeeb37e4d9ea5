// Writes the benchmark's large song as a file, for timing whole programs on it
// (compare_anchor.sh): midifile_write_sample [--kept] FILE.mid
#include "midifile/midi_file.h"
#include "sample_song.h"
#include "song/song.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool kept = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--kept") == 0) {
        kept = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: midifile_write_sample [--kept] FILE.mid\n");
        return 2;
    }
    CMidiFile file;
    return file.Write(*MakeSampleSong(kept), argv[arg]) ? 0 : 1;
}
