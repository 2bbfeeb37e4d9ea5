// cantorix-cli devices, play and render as a user runs them.
#include "cli/play_cli_support.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace midifile_test;

namespace {

// The listing puts the MIDI Mapper at -1 and the built-in synthesizer at 0, the number that
// --device 0 selects in the play tests; only the "Input devices:" heading is required, so the test
// passes whether or not any input ports exist.
TEST(PlayCli, DevicesListsTheBuiltInSynthesizer) {
    TempDir dir;
    const RunResult r = Cli("devices", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Output devices:\n  -1  MIDI Mapper\n   0  Built-in Synthesizer\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Input devices:"), std::string::npos);
}

// Song(120, 4) gives 500000 µs per quarter at division 240, so one tick is 500000 / 240 ≈ 2083 µs,
// which is the 1/480 s used for the expected length below.
TEST(PlayCli, RenderWritesTheSongSampleAccurately) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(120, 4));
    const RunResult r = Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / "a.wav"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes wav = ReadFileBytes(dir / "a.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    // These are offsets in the 44-byte WAV header: the channel count is the low half at 22, the
    // sample rate is at 24, bits per sample is the high half of the word at 32 (offset 34), and
    // the data size is at 40.
    EXPECT_EQ(Le32(wav, 22) & 0xFFFF, 2u);     // stereo
    EXPECT_EQ(Le32(wav, 24), 44100u);          // sample rate
    EXPECT_EQ(Le32(wav, 32) >> 16, 16u);       // bits per sample
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44); // data size
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    // Last event at tick 1080 (4 beats + an eighth), the end marker two ticks later, the first
    // expiry 1 ms in, then two seconds of release: 1082 ticks of 1/480 s.
    const double seconds = 0.001 + 1082.0 / 480.0 + 2.0;
    // A frame is 4 bytes (2 channels × 16 bits). 0.001 + 2.2541667 + 2 = 4.2551667 s, and × 44100
    // = 187652.85, which truncates to 187652 frames.
    EXPECT_EQ((wav.size() - 44) / 4, std::size_t(seconds * 44100));
    // Not silent while the chord sounds.
    std::int64_t peak = 0;
    // This scans from 0.1 s (4410 frames × 4 bytes) to 1 s, reading every little-endian 16-bit
    // sample of both channels; the chord lasts 960 ticks, or 2 s, so the whole window falls inside
    // it.
    for (std::size_t i = 44 + 4 * 4410; i + 1 < 44 + 4 * 44100; i += 2)
        peak = std::max<std::int64_t>(peak, std::abs(std::int16_t(wav[i] | (wav[i + 1] << 8))));
    EXPECT_GT(peak, 1000);
}

// A runtime failure exits with 1, and the error names the SoundFont path; no partial WAV may be
// left behind.
TEST(PlayCli, RenderRefusesAMissingSoundFontAndLeavesNoFile) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(120, 1));
    const RunResult r = Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / "a.wav") +
                                " --soundfont " + Quote(dir / "none.sf2"),
                            dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The SoundFont cannot be loaded.\n" + (dir / "none.sf2").string() +
                         ": no such file or folder\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
}

TEST(PlayCli, RenderPicksTheFormatByExtension) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(120, 1));
    // The container is chosen from the output name alone and checked by its magic bytes.
    for (const char* name : {"a.flac", "a.ogg"}) {
        const RunResult r = Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / name), dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // Not a terminal: no progress bar.
        EXPECT_EQ(r.err, "");
        const Bytes file = ReadFileBytes(dir / name);
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4),
                  std::string(name) == "a.flac" ? "fLaC" : "OggS");
    }
    // An unsupported extension is a usage error (status 2), and only the first line of stderr is
    // compared because more lines may follow it.
    const RunResult r = Cli("render " + Quote(dir / "a.mid") + " " + Quote(dir / "a.mp3"), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "cantorix-cli: '" + (dir / "a.mp3").string() +
                                                     "' does not end in .wav, .flac or .ogg");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
}

// At 300 bpm a beat is 0.2 s; the 4 held beats and the last note at 2:1 give five beat lines
// before the end.
TEST(PlayCli, PlayPrintsEachBeatAndEndsWithTheSong) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(300, 4));
    const RunResult r = Cli("play " + Quote(dir / "a.mid") + " --device 0 --metronome", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1:1\n1:2\n1:3\n1:4\n2:1\nEnd of song\n"), std::string::npos) << r.out;
}

// Song(300, 8) holds for 8 beats, so its last note falls on 3:1; starting at 2:3 must print
// nothing earlier.
TEST(PlayCli, PlayFromAPosition) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(300, 8));
    const RunResult r = Cli("play " + Quote(dir / "a.mid") + " --from 2:3", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n2:3\n2:4\n3:1\nEnd of song\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1:1"), std::string::npos) << r.out;
}

TEST(PlayCli, PlayRefusals) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(300, 1));
    const std::string file = Quote(dir / "a.mid");
    struct {
        std::string args;
        int status;
        const char* err;
    } cases[] = {
        {"play " + file + " --from 9", 1, "End Of Song"},
        {"play " + file + " --from 1:5", 2, "'1:5' is not a position of a 4/4 song (--from)"},
        {"play " + file + " --from 1:1:240", 2, "'1:1:240' is not a position"},
        {"play " + file + " --from x", 2, "'x' is not a position"},
        {"play " + file + " --device 99", 1, "no such output device"},
        {"play " + file + " --device nosuchport", 1, "no such output device"},
        {"play " + Quote(dir / "missing.mid"), 1, "missing.mid: no such file or folder"},
        {"play", 2, "usage"},
    };
    for (const auto& c : cases) {
        const RunResult r = Cli(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        // Only a substring of stderr is required, so the surrounding wording may change.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
}

// --loop goes round the whole song until stopped: the beats after the last come from measure 1
// again.
TEST(PlayCli, PlayLoopsTheWholeSongUntilStopped) {
    // The script waits until "1:1" has been printed three times, or the player has exited, before
    // sending SIGINT, so at least two full passes are on record.
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(300, 4)); // its last note is in measure 2
    const std::string out = (dir / "play.out").string();
    const RunResult r = RunScript(
        kWaitFor + "'" + CANTORIX_CLI + "' play " + Quote(dir / "a.mid") + " --loop >'" + out +
            "' & p=$!; waitfor \"[ \\$(grep -c '^1:1' '" + out + "') -ge 3 ] || ! kill -0 $p\"; " +
            "kill -INT $p; wait $p; rc=$?; cat '" + out + "'; exit $rc",
        dir);
    // 130 is 128 + SIGINT (2).
    EXPECT_EQ(r.status, 130) << r.err;
    // The song's last note is at 2:1, yet 2:2 to 2:4 are printed before 1:1 comes again, so each
    // pass runs to the end of its last measure.
    EXPECT_NE(r.out.find("1:1\n1:2\n1:3\n1:4\n2:1\n2:2\n2:3\n2:4\n1:1\n1:2\n1:3\n1:4\n2:1\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Stopped\n")) << r.out;
}

TEST(PlayCli, SignalsStopThePlayCleanly) {
    TempDir dir;
    // At 60 bpm one beat is 1 s, so the chord is still held when each signal arrives.
    WriteFileBytes(dir / "a.mid", Song(60, 32)); // 32 seconds
    const struct {
        const char* signal;
        int status;
    } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}}; // HUP: the terminal closed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        // In the background of a script, as scripts run it: SIGINT comes in ignored.
        const std::string out = (dir / "play.out").string();
        // The signal is sent only after "Playing" appears in the output, so it interrupts playback
        // rather than start-up.
        const RunResult r =
            RunScript(kWaitFor + "'" + CANTORIX_CLI + "' play " + Quote(dir / "a.mid") + " >'" +
                          out + "' & p=$!; " + "waitfor \"grep -q '^Playing' '" + out +
                          "' || ! kill -0 $p\"; kill -" + c.signal + " $p; wait $p; rc=$?; cat '" +
                          out + "'; exit $rc",
                      dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out.ends_with("Stopped\n")) << r.out;
        // An interrupted play must not also report a normal end.
        EXPECT_EQ(r.out.find("End of song"), std::string::npos) << r.out;
    }
}

} // namespace
