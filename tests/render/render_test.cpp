// Songs rendered to audio files, read back with libsndfile: length, sound where notes play,
// silence where none do, and nothing left behind by a cancelled or failed export.
#include "midifile/midifile_test_support.h"
#include "render/song_render.h"
#include "song/song.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace midifile_test;

namespace {

constexpr int kRate = 44100;

// Tempo 120, 4/4: a chord held for one beat at the start and a note in measure 4; between
// them (0.5 s to 6 s) nothing plays.
std::unique_ptr<CSong> GapSong() {
    auto song = NewSong();
    song->GetTrack(1)->SetPlay();
    CEventList& events = song->GetTrack(1)->GetEventList();
    for (BYTE note : {60, 64, 67})
        events.AddTail(CMidiEvent(0, 0x90, note, 100, 1));
    for (BYTE note : {60, 64, 67})
        events.AddTail(CMidiEvent(240, 0x80, note, 0, 1));
    events.AddTail(CMidiEvent(3 * 960, 0x90, 72, 100, 1));
    events.AddTail(CMidiEvent(3 * 960 + 240, 0x80, 72, 0, 1));
    return song;
}

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<short> samples; // interleaved
    std::size_t Frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
    // The loudest sample between two times, in seconds.
    int Peak(double from, double to) const {
        int peak = 0;
        const std::size_t a = std::size_t(from * rate) * std::size_t(channels);
        const std::size_t b =
            std::min(samples.size(), std::size_t(to * rate) * std::size_t(channels));
        for (std::size_t i = a; i < b; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    }
};

Audio ReadAudio(const std::filesystem::path& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    audio.samples.resize(std::size_t(sf_readf_short(f, audio.samples.data(), info.frames)) *
                         std::size_t(info.channels));
    sf_close(f);
    return audio;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Render, FormatFromTheExtension) {
    const std::pair<const char*, std::optional<AudioFormat>> cases[] = {
        {"a.wav", AudioFormat::Wav},
        {"/x/B.WAV", AudioFormat::Wav},
        {"song.flac", AudioFormat::Flac},
        {"song.ogg", AudioFormat::OggVorbis},
        {"song.oga", AudioFormat::OggVorbis},
        {"song.mp3", std::nullopt},
        {"flac", std::nullopt},
        {"/music.ogg/song", std::nullopt},
        {".ogg", std::nullopt},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(AudioFormatForPath(path), format) << path;
}

TEST(Render, EachFormatReadsBackWithTheSongsLengthAndSound) {
    TempDir dir;
    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::OggVorbis}) {
        const auto path = dir / (std::string("song.") + AudioFormatExtension(format));
        auto song = GapSong();
        CapturingReporter reporter;
        double seconds = 0;
        std::vector<double> progress;
        ASSERT_EQ(RenderSongToFile(
                      *song, path, format, RenderOptions{},
                      [&](double f) {
                          progress.push_back(f);
                          return true;
                      },
                      &seconds),
                  RenderResult::Done)
            << AudioFormatExtension(format);
        EXPECT_TRUE(reporter.errors.empty());
        const Audio audio = ReadAudio(path);
        ASSERT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.rate, kRate);
        // The last event at tick 3120 (the end marker two ticks on), the first expiry 1 ms in,
        // then two seconds of release: 3122 ticks of 1/480 s.
        const double expected = 0.001 + 3122.0 / 480.0 + 2.0;
        EXPECT_EQ(audio.Frames(), std::size_t(expected * kRate)) << AudioFormatExtension(format);
        EXPECT_NEAR(seconds, expected, 1.0 / kRate);
        EXPECT_GT(audio.Peak(0.0, 0.5), 1000);
        EXPECT_GT(audio.Peak(6.0, 6.5), 1000);
        // The progress rises to the whole.
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
        // The song is as it was.
        EXPECT_EQ(song->GetTrack(1)->GetEventCount(), 8u);
        EXPECT_EQ(song->GetTrackList().GetEndTime(), DWORD(3 * 960 + 241));
    }
    EXPECT_EQ(FilesIn(dir.path).size(), 3u);
}

// A song with a tempo change renders as long as its tempo map says, the late note in its place.
TEST(Render, LengthAndNotesFollowTheTempoMap) {
    TempDir dir;
    const auto path = dir / "tempo.wav";
    auto song = GapSong();
    for (auto [tick, us] : {std::pair<DWORD, DWORD>{0, 500000}, {960, 1000000}}) {
        const BYTE b[3] = {BYTE(us >> 16), BYTE(us >> 8), BYTE(us)};
        song->GetConductor().AddTail(CMidiEvent::MakeMeta(tick, META_TEMPO, b));
    }
    song->SetFileTempo(500000);
    CapturingReporter reporter;
    double seconds = 0;
    ASSERT_EQ(RenderSongToFile(*song, path, AudioFormat::Wav, RenderOptions{}, {}, &seconds),
              RenderResult::Done);
    // 960 ticks at 120 (2 s), then 240 ticks a second: the note at 2880 comes at 10 s, the end
    // marker at 3122 after 2 + 2162 / 240 s; the first expiry 1 ms in, two seconds of release.
    const double expected = 0.001 + 2.0 + 2162.0 / 240.0 + 2.0;
    const Audio audio = ReadAudio(path);
    EXPECT_EQ(audio.Frames(), std::size_t(expected * kRate));
    EXPECT_NEAR(seconds, expected, 1.0 / kRate);
    EXPECT_LT(audio.Peak(6.0, 9.9), 100);
    EXPECT_GT(audio.Peak(10.0, 10.5), 1000);
}

// The song's SysEx reaches the synth at its time: a master-volume message before the late note
// makes it quieter, and a GM reset after it makes the next note loud again.
TEST(Render, SysExReachesTheSynthAtItsTime) {
    TempDir dir;
    auto song = GapSong();
    ASSERT_EQ(RenderSongToFile(*song, dir / "plain.wav", AudioFormat::Wav, RenderOptions{}),
              RenderResult::Done);
    CEventList& events = song->GetTrack(1)->GetEventList();
    const BYTE quarterVolume[] = {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7};
    events.InsertSorted(CMidiEvent::MakeSysEx(2 * 960, 0xF0, quarterVolume, 1));
    const BYTE gmReset[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    events.InsertSorted(CMidiEvent::MakeSysEx(3 * 960 + 480, 0xF0, gmReset, 1));
    events.InsertSorted(CMidiEvent(4 * 960, 0x90, 72, 100, 1));
    events.InsertSorted(CMidiEvent(4 * 960 + 240, 0x80, 72, 0, 1));
    CapturingReporter reporter;
    ASSERT_EQ(RenderSongToFile(*song, dir / "sysex.wav", AudioFormat::Wav, RenderOptions{}),
              RenderResult::Done);
    EXPECT_TRUE(reporter.errors.empty());
    const Audio plain = ReadAudio(dir / "plain.wav");
    const Audio sysex = ReadAudio(dir / "sysex.wav");
    // The chord at the start as before; the note at 6 s at a quarter of its level; the note at
    // 8 s at full level again.
    EXPECT_EQ(sysex.Peak(0.0, 0.5), plain.Peak(0.0, 0.5));
    const double ratio = double(sysex.Peak(6.0, 6.5)) / plain.Peak(6.0, 6.5);
    EXPECT_NEAR(ratio, 0.25, 0.02);
    EXPECT_NEAR(double(sysex.Peak(8.0, 8.5)) / plain.Peak(6.0, 6.5), 1.0, 0.05);
}

TEST(Render, MetronomeOnlyWhenAsked) {
    TempDir dir;
    auto song = GapSong();
    RenderOptions options;
    ASSERT_EQ(RenderSongToFile(*song, dir / "plain.wav", AudioFormat::Wav, options),
              RenderResult::Done);
    options.metronome = true;
    ASSERT_EQ(RenderSongToFile(*song, dir / "clicks.wav", AudioFormat::Wav, options),
              RenderResult::Done);
    // Between the notes: silence without the metronome, its clicks with it (beats at 2 s,
    // 2.5 s, ...).
    EXPECT_LT(ReadAudio(dir / "plain.wav").Peak(2.0, 5.5), 50);
    EXPECT_GT(ReadAudio(dir / "clicks.wav").Peak(2.0, 5.5), 1000);
}

TEST(Render, CancelLeavesNothing) {
    TempDir dir;
    auto song = GapSong();
    WriteFileBytes(dir / "old.flac", Text("an older export"));
    int calls = 0;
    EXPECT_EQ(RenderSongToFile(*song, dir / "song.wav", AudioFormat::Wav, RenderOptions{},
                               [&](double) { return ++calls < 3; }),
              RenderResult::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(RenderSongToFile(*song, dir / "old.flac", AudioFormat::Flac, RenderOptions{},
                               [](double) { return false; }),
              RenderResult::Cancelled);
    // No new file, no temporary file, and the older file of that name untouched.
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"old.flac"});
    EXPECT_EQ(ReadFileBytes(dir / "old.flac"), Text("an older export"));
    EXPECT_EQ(song->GetTrack(1)->GetEventCount(), 8u);
}

TEST(Render, FailuresNameTheFileAndTheReason) {
    TempDir dir;
    CapturingReporter reporter;
    auto song = GapSong();
    // What the program and the tool show: the result with the output's name.
    std::vector<std::string> told;
    auto render = [&](CSong& s, const std::string& out, AudioFormat format,
                      const RenderOptions& options) {
        const RenderResult r = RenderSongToFile(s, out, format, options);
        EXPECT_EQ(r, RenderResult::Failed) << out;
        told.push_back(ErrorText(r.error, out));
    };
    const std::string target = (dir / "missing" / "song.ogg").string();
    render(*song, target, AudioFormat::OggVorbis, RenderOptions{});
    const std::string font = (dir / "none.sf2").string();
    RenderOptions options;
    options.soundFont = font;
    render(*song, (dir / "a.wav").string(), AudioFormat::Wav, options);
    auto empty = NewSong();
    render(*empty, (dir / "b.wav").string(), AudioFormat::Wav, RenderOptions{});
    EXPECT_TRUE(reporter.errors.empty()) << "the render itself shows nothing";
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Cannot write output file.\n" + target + ": no such file or folder",
                        "The SoundFont cannot be loaded.\n" + font + ": no such file or folder",
                        "End Of Song"}));
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

} // namespace
