// cantorix-cli record as a user runs it without MIDI ports: what it refuses, and that it never
// leaves a file behind when it could not record. (Recording itself is tested end to end on the
// JACK server in tests/recording.)
#include "midifile/midifile_test_support.h"

#include <gtest/gtest.h>

using namespace midifile_test;

namespace {

// No ALSA or JACK ports and a silent synthesizer: no input device at all.
RunResult Record(const std::string& args, const TempDir& dir) {
    return RunCommand(std::string("CANTORIX_MIDI_BACKENDS=none CANTORIX_AUDIO_DRIVER=none '") +
                          CANTORIX_CLI + "' record " + args,
                      dir);
}

TEST(RecordCli, RefusesWrongArguments) {
    TempDir dir;
    const std::string out = "'" + (dir / "out.mid").string() + "'";
    const char* wrong[] = {
        "",            // no output file
        "--seconds 3", // still none
        "OUT --track 0",
        "OUT --track 100",
        "OUT --seconds 0",
        "OUT --seconds -1",
        "OUT --seconds x",
        "OUT --from 0",
        "OUT --from 1:5",     // 4/4 has four beats
        "OUT --from 1:1:240", // a beat has 240 clocks
        "OUT --from 1:1:0:0",
        "OUT --from a",
        "OUT --bogus",
        "OUT --song",
        "OUT OUT",
    };
    for (std::string args : wrong) {
        for (std::size_t at; (at = args.find("OUT")) != std::string::npos;)
            args.replace(at, 3, out);
        const RunResult r = Record(args, dir);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: cantorix-cli record"), std::string::npos) << args;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << args;
    }
}

TEST(RecordCli, WithoutInputDeviceSavesNothing) {
    TempDir dir;
    const RunResult r = Record("'" + (dir / "out.mid").string() + "' --seconds 1", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no MIDI input device"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
}

TEST(RecordCli, MissingSongIsReported) {
    TempDir dir;
    const RunResult r = Record("'" + (dir / "out.mid").string() + "' --song '" +
                                   (dir / "missing.mid").string() + "'",
                               dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
}

} // namespace
