// Reading and writing a large Standard MIDI File: format 1, 16 tracks, 1,000,000 note events
// (note on and note off, running status, varied delta times). Reports MB/s, events/s and the
// peak resident memory of the process.
#include "midifile/midi_file.h"
#include "platform/report.h"
#include "song/song.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

std::unique_ptr<CSong> MakeSong() {
    auto song = std::make_unique<CSong>();
    song->InitNew();
    const DWORD perTrack = kEvents / kTracks;
    for (int t = 1; t <= kTracks; ++t) {
        CEventList& list = song->GetTrack(WORD(t))->GetEventList();
        DWORD time = 0;
        for (DWORD i = 0; i < perTrack; i += 2) {
            const BYTE note = BYTE(36 + (i * 7 + DWORD(t)) % 48);
            list.AddTail(CMidiEvent(time, BYTE(0x90 + (t - 1)), note, 100, BYTE(t)));
            list.AddTail(CMidiEvent(time + 60 + i % 50, BYTE(0x90 + (t - 1)), note, 0, BYTE(t)));
            time += 120 + (i % 3) * 60;
        }
    }
    return song;
}

// The file every read benchmark reads, written once.
const std::string& SampleFile(std::size_t* size = nullptr) {
    static const std::string path = [] {
        auto song = MakeSong();
        CMidiFile file;
        const std::string p = TempPath("sample.mid");
        if (!file.Write(*song, p))
            std::abort();
        return p;
    }();
    if (size)
        *size = std::filesystem::file_size(path);
    return path;
}

void PeakMemory(benchmark::State& state) {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

void BM_ReadFile(benchmark::State& state) {
    std::size_t size = 0;
    const std::string& path = SampleFile(&size);
    for (auto _ : state) {
        state.PauseTiming();
        auto song = std::make_unique<CSong>();
        song->InitNew();
        state.ResumeTiming();
        CMidiFile file;
        if (!file.Read(*song, path))
            state.SkipWithError("read failed");
        state.PauseTiming();
        song.reset(); // freeing a million events is not part of reading
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kEvents);
    state.counters["file_MB"] = double(size) / 1e6;
    PeakMemory(state);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMemory(benchmark::State& state) {
    std::size_t size = 0;
    const std::string& path = SampleFile(&size);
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
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kEvents);
    PeakMemory(state);
}
BENCHMARK(BM_ReadMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFile(benchmark::State& state) {
    std::size_t size = 0;
    SampleFile(&size);
    auto song = MakeSong();
    const std::string path = TempPath("write.mid");
    for (auto _ : state) {
        CMidiFile file;
        if (!file.Write(*song, path))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kEvents);
    PeakMemory(state);
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(SampleFile());
    return 0;
}
