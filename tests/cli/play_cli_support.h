// What the tests of cantorix-cli's playback commands share: running the tool, and a small song.
#pragma once

#include "midifile/midifile_test_support.h"

#include <cstdint>
#include <string>

namespace midifile_test {

inline RunResult Cli(const std::string& args, const TempDir& dir) {
    return RunCommand(std::string("timeout 60 '") + CANTORIX_CLI + "' " + args, dir);
}

inline std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Runs a bash script in `dir` (written to a file there, so it may quote as it likes).
inline RunResult RunScript(const std::string& script, const TempDir& dir) {
    const auto file = dir / "run.sh";
    WriteFileBytes(file, Bytes(script.begin(), script.end()));
    return RunCommand("timeout 120 bash " + Quote(file), dir);
}

// A shell function for test scripts: waits until a command succeeds, for at most a minute.
inline const std::string kWaitFor =
    "waitfor() { for _ in $(seq 1200); do eval \"$1\" && return 0; sleep 0.05; done; "
    "return 1; }; ";

// One track at `tempo` (division 240): a C major chord held for `beats` beats, then one note.
inline Bytes Song(unsigned tempo, unsigned beats) {
    const DWORD usPerQuarter = 60000000 / tempo;
    const DWORD held = 240 * beats;
    Bytes body = {0x00,
                  0xFF,
                  0x51,
                  0x03,
                  BYTE(usPerQuarter >> 16),
                  BYTE(usPerQuarter >> 8),
                  BYTE(usPerQuarter),
                  0x00,
                  0x90,
                  60,
                  100,
                  0x00,
                  0x90,
                  64,
                  100,
                  0x00,
                  0x90,
                  67,
                  100};
    // Variable-length delta of `held` ticks, then the chord's note offs and a last note.
    Bytes delta;
    for (DWORD v = held, first = 1; first || v; first = 0) {
        delta.insert(delta.begin(), BYTE((v & 0x7F) | (first ? 0 : 0x80)));
        v >>= 7;
    }
    body.insert(body.end(), delta.begin(), delta.end());
    for (BYTE n : {60, 64, 67}) {
        body.insert(body.end(), {0x80, n, 0});
        body.push_back(0x00);
    }
    body.insert(body.end(), {0x90, 72, 100, 0x78, 0x80, 72, 0, 0x00, 0xFF, 0x2F, 0x00});
    return Cat({Header(0, 1, 240), Chunk(body)});
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

} // namespace midifile_test
