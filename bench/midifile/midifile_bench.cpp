// Reading and writing a large Standard MIDI File: format 1, 16 tracks, 1,000,000 note events
// (note on and note off, running status, varied delta times). The second variant mixes 10%
// more meta and system-exclusive events into the same notes (lyrics, markers, SysEx messages,
// one in three longer than fits inside an event), which the song keeps: their cost should stay
// near their share. Reports MB/s, events/s, the memory the loaded song holds and the peak
// resident memory of the process.
#include "midifile/midi_file.h"
#include "platform/report.h"
#include "song/song.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr DWORD kEvents = 1000000;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("cantorix-bench-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

// One kept event in ten: a lyric, a marker or a SysEx message in turn.
CMidiEvent KeptEvent(DWORD n, DWORD time, BYTE track) {
    static const BYTE lyric[] = {'l', 'a'};
    static const BYTE marker[] = {'V', 'e', 'r', 's', 'e', ' ', 'n', 'u', 'm', 'b', 'e', 'r'};
    static const BYTE sysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    switch (n % 3) {
    case 0:
        return CMidiEvent::MakeMeta(time, 0x05, lyric, track);
    case 1:
        return CMidiEvent::MakeMeta(time, 0x06, marker, track);
    default:
        return CMidiEvent::MakeSysEx(time, 0xF0, sysex, track);
    }
}

std::unique_ptr<CSong> MakeSong(bool kept) {
    auto song = std::make_unique<CSong>();
    song->InitNew();
    const DWORD perTrack = kEvents / kTracks;
    DWORD keptCount = 0;
    for (int t = 1; t <= kTracks; ++t) {
        CEventList& list = song->GetTrack(WORD(t))->GetEventList();
        DWORD time = 0;
        for (DWORD i = 0; i < perTrack; i += 2) {
            const BYTE note = BYTE(36 + (i * 7 + DWORD(t)) % 48);
            list.AddTail(CMidiEvent(time, BYTE(0x90 + (t - 1)), note, 100, BYTE(t)));
            if (kept && i % 10 == 0)
                list.AddTail(KeptEvent(keptCount++, time, BYTE(t)));
            list.AddTail(CMidiEvent(time + 60 + i % 50, BYTE(0x90 + (t - 1)), note, 0, BYTE(t)));
            time += 120 + (i % 3) * 60;
        }
    }
    return song;
}

DWORD EventCount(bool kept) {
    return kept ? kEvents + kEvents / 10 : kEvents;
}

// The file every read benchmark of a variant reads, written once.
const std::string& SampleFile(bool kept, std::size_t* size = nullptr) {
    static const std::string paths[2] = {[] {
                                             auto song = MakeSong(false);
                                             CMidiFile file;
                                             const std::string p = TempPath("sample.mid");
                                             if (!file.Write(*song, p))
                                                 std::abort();
                                             return p;
                                         }(),
                                         [] {
                                             auto song = MakeSong(true);
                                             CMidiFile file;
                                             const std::string p = TempPath("sample-kept.mid");
                                             if (!file.Write(*song, p))
                                                 std::abort();
                                             return p;
                                         }()};
    const std::string& path = paths[kept ? 1 : 0];
    if (size)
        *size = std::filesystem::file_size(path);
    return path;
}

void PeakMemory(benchmark::State& state) {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_ReadFile(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    std::size_t size = 0;
    const std::string& path = SampleFile(kept, &size);
    double songBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto song = std::make_unique<CSong>();
        song->InitNew();
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        CMidiFile file;
        if (!file.Read(*song, path))
            state.SkipWithError("read failed");
        state.PauseTiming();
        songBytes = double(HeapInUse() - before);
        song.reset(); // freeing a million events is not part of reading
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * EventCount(kept));
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["song_MB"] = songBytes / 1e6;
    PeakMemory(state);
}
BENCHMARK(BM_ReadFile)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadMemory(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    std::size_t size = 0;
    const std::string& path = SampleFile(kept, &size);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    for (auto _ : state) {
        state.PauseTiming();
        auto song = std::make_unique<CSong>();
        song->InitNew();
        state.ResumeTiming();
        CMidiFile file;
        if (!file.ReadMemory(*song, bytes.data(), bytes.size()))
            state.SkipWithError("read failed");
        state.PauseTiming();
        song.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * EventCount(kept));
    PeakMemory(state);
}
BENCHMARK(BM_ReadMemory)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteFile(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    std::size_t size = 0;
    SampleFile(kept, &size);
    auto song = MakeSong(kept);
    const std::string path = TempPath("write.mid");
    for (auto _ : state) {
        CMidiFile file;
        if (!file.Write(*song, path))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * EventCount(kept));
    PeakMemory(state);
}
BENCHMARK(BM_WriteFile)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(SampleFile(false));
    std::filesystem::remove(SampleFile(true));
    return 0;
}
