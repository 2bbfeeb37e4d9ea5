// cantorix-cli play into a real JACK port, with jack_midi_dump as the outside witness: what it
// captures must be the song's messages, complete and in order, and nothing may be left sounding
// after the end or an interrupt.
#include "cli/play_cli_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

using namespace midifile_test;

namespace {

const char* const kWitness = "cantorix-play-witness";

// The short messages jack_midi_dump printed ("  <time>: 90 3c 64 note on ..."), in order.
std::vector<std::vector<int>> Captured(const std::string& dump) {
    std::vector<std::vector<int>> out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream words(line.substr(colon + 1));
        std::vector<int> msg;
        std::string w;
        while (words >> w && w.size() == 2 && std::isxdigit(w[0]) && std::isxdigit(w[1]))
            msg.push_back(std::stoi(w, nullptr, 16));
        if (!msg.empty() && (msg[0] & 0x80)) {
            const int data = (msg[0] & 0xE0) == 0xC0 ? 1 : 2;
            msg.resize(std::min<std::size_t>(msg.size(), 1 + data));
            out.push_back(msg);
        }
    }
    return out;
}

// Runs the witness, plays the song into it (with `signal`, sent once the first beat is out),
// and returns what the witness captured; `status` gets the tool's exit status.
std::vector<std::vector<int>> PlayIntoWitness(const TempDir& dir, const std::string& args,
                                              int& status, const char* signal = nullptr) {
    const std::string dump = (dir / "dump.txt").string();
    const std::string out = (dir / "play.txt").string();
    std::string script = kWaitFor + "jack_midi_dump -a " + kWitness + " >'" + dump +
                         "' 2>&1 & w=$!; waitfor \"jack_lsp 2>/dev/null | grep -q '" + kWitness +
                         ":input'\" || exit 90; timeout 60 '" + CANTORIX_CLI + "' play " + args +
                         " --device 'JACK: " + kWitness + ":input' >'" + out + "' & p=$!; ";
    if (signal)
        script += "waitfor \"grep -q '^1:1$' '" + out + "' || ! kill -0 $p\"; kill -" +
                  std::string(signal) + " $p; ";
    // The output's reset ends with channel 16's reset of all controllers: once the witness
    // has that, everything has arrived.
    script += "wait $p; rc=$?; if [ $rc -eq 0 ] || [ $rc -gt 128 ]; then "
              "waitfor \"grep -q 'bf 79 00' '" +
              dump + "'\"; fi; kill $w; wait $w; exit $rc";
    status = RunScript(script, dir).status;
    const Bytes captured = ReadFileBytes(dir / "dump.txt");
    return Captured(std::string(captured.begin(), captured.end()));
}

// Every note that went on is off again at the end (note off, or all notes off on its channel).
void ExpectNothingSounding(const std::vector<std::vector<int>>& msgs) {
    std::set<std::pair<int, int>> sounding;
    for (const auto& m : msgs) {
        const int kind = m[0] & 0xF0, ch = m[0] & 0x0F;
        if (kind == 0x90 && m.size() == 3 && m[2] > 0)
            sounding.insert({ch, m[1]});
        else if ((kind == 0x80 || kind == 0x90) && m.size() >= 2)
            sounding.erase({ch, m[1]});
        else if (kind == 0xB0 && m.size() == 3 && m[1] == 123)
            std::erase_if(sounding, [ch](auto& s) { return s.first == ch; });
    }
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes left sounding";
}

TEST(PlayJack, TheWholeSongArrivesInOrder) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(300, 4));
    int status = -1;
    const auto got = PlayIntoWitness(dir, Quote(dir / "a.mid"), status);
    EXPECT_EQ(status, 0);
    const std::vector<std::vector<int>> song = {{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100},
                                                {0x80, 60, 0},   {0x80, 64, 0},   {0x80, 67, 0},
                                                {0x90, 72, 100}, {0x80, 72, 0}};
    ASSERT_GE(got.size(), song.size());
    for (std::size_t i = 0; i < song.size(); ++i)
        EXPECT_EQ(got[i], song[i]) << i;
    // Only the output's reset follows.
    for (std::size_t i = song.size(); i < got.size(); ++i)
        EXPECT_TRUE((got[i][0] & 0xF0) == 0xB0 || (got[i][0] & 0xF0) == 0x80) << i;
    ExpectNothingSounding(got);
}

TEST(PlayJack, AnInterruptOrAClosedTerminalLeavesNoNoteSounding) {
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(60, 32)); // the chord holds for 32 seconds
    const struct {
        const char* signal;
        int status;
    } cases[] = {{"INT", 130}, {"HUP", 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        int status = -1;
        const auto got = PlayIntoWitness(dir, Quote(dir / "a.mid"), status, c.signal);
        EXPECT_EQ(status, c.status);
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[0], (std::vector<int>{0x90, 60, 100}));
        ExpectNothingSounding(got);
    }
}

TEST(PlayJack, AServerThatDiesMidSongStopsThePlayWithAnError) {
    // A server of its own, so the shared one keeps running for the other tests.
    const char* shared = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = std::string(shared ? shared : "cantorix-test") + "-doomed";
    TempDir dir;
    WriteFileBytes(dir / "a.mid", Song(60, 32)); // the chord holds for 32 seconds
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    const std::string script =
        kWaitFor + "export JACK_DEFAULT_SERVER='" + server +
        "' JACK_NO_START_SERVER=1; "
        "jackd --name '" +
        server +
        "' -d dummy -r 48000 -p 256 >/dev/null 2>&1 & j=$!; "
        "trap 'kill -9 $j 2>/dev/null' EXIT; "
        "waitfor 'jack_lsp >/dev/null 2>&1' || exit 90; "
        "jack_midi_dump doomed-witness >/dev/null 2>&1 & w=$!; "
        "waitfor \"jack_lsp 2>/dev/null | grep -q 'doomed-witness:input'\" || exit 91; "
        "timeout 60 '" +
        CANTORIX_CLI + "' play " + Quote(dir / "a.mid") +
        " --device 'JACK: doomed-witness:input' >'" + out + "' 2>'" + err +
        "' & p=$!; "
        // Playing: the first beat is out. Then the server dies.
        "waitfor \"grep -q '^1:1$' '" +
        out +
        "' || ! kill -0 $p\"; "
        "kill -9 $j; wait $p; rc=$?; kill $w 2>/dev/null; wait $w; "
        // A killed server keeps its place in JACK's table of eight server names until one of
        // the same name ends cleanly: run one and stop it, so runs of this test never fill it.
        "jackd --name '" +
        server +
        "' -d dummy -r 48000 -p 256 >/dev/null 2>&1 & j=$!; "
        "waitfor 'jack_lsp >/dev/null 2>&1' || ! kill -0 $j; kill $j 2>/dev/null; wait $j; "
        "exit $rc";
    const RunResult r = RunScript(script, dir);
    const Bytes o = ReadFileBytes(out), e = ReadFileBytes(err);
    const std::string stdoutText(o.begin(), o.end()), stderrText(e.begin(), e.end());
    EXPECT_EQ(r.status, 1) << stdoutText << stderrText;
    EXPECT_NE(stderrText.find("The MIDI port is no longer there"), std::string::npos) << stderrText;
    EXPECT_EQ(stdoutText.find("End of song"), std::string::npos) << stdoutText;
    // Found within a beat or so of the server's end, not when the held chord ends.
    EXPECT_EQ(stdoutText.find("\n5:1\n"), std::string::npos) << stdoutText;
}

} // namespace
