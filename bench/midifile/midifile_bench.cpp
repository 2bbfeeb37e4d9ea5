// Reading and writing a large Standard MIDI File (sample_song.h): the notes alone, and with 10%
// meta and system-exclusive events mixed in. Reports MB/s, events/s, the memory the loaded
// song holds and the peak resident memory of the process.
#include "midifile/midi_file.h"
#include "platform/report.h"
#include "sample_song.h"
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

// Adds the process id so that runs at the same time do not share files: pid 4321 and "sample.mid"
// give "cantorix-bench-4321-sample.mid" in the system temp directory.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("cantorix-bench-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The file every read benchmark of a variant reads, written once.
const std::string& SampleFile(bool kept, std::size_t* size = nullptr) {
    // The function-local static is built once, on the first call, and that first call writes both
    // variants whatever `kept` asks for. A failed write aborts, because every read benchmark needs
    // the file.
    static const std::string paths[2] = {[] {
                                             auto song = MakeSampleSong(false);
                                             CMidiFile file;
                                             const std::string p = TempPath("sample.mid");
                                             if (!file.Write(*song, p))
                                                 std::abort();
                                             return p;
                                         }(),
                                         [] {
                                             auto song = MakeSampleSong(true);
                                             CMidiFile file;
                                             const std::string p = TempPath("sample-kept.mid");
                                             if (!file.Write(*song, p))
                                                 std::abort();
                                             return p;
                                         }()};
    // Index 0 holds the notes-only file and index 1 the file with the kept events.
    const std::string& path = paths[kept ? 1 : 0];
    // The size is optional, and it is read from the file system on each call that asks for it.
    if (size)
        *size = std::filesystem::file_size(path);
    return path;
}

void PeakMemory(benchmark::State& state) {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

std::size_t HeapInUse() {
    // Counts the bytes that glibc's malloc reports as allocated (uordblks), so differences show
    // what a step allocated on the heap.
    return mallinfo2().uordblks;
}

// Only constructing CMidiFile and its Read are timed. Song setup and the song's destruction run
// with the clock paused.
void BM_ReadFile(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    std::size_t size = 0;
    const std::string& path = SampleFile(kept, &size);
    double songBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto song = std::make_unique<CSong>();
        song->InitNew();
        // The baseline is taken after InitNew, so the empty song's own allocations are left out of
        // song_MB.
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        CMidiFile file;
        if (!file.Read(*song, path))
            state.SkipWithError("read failed");
        state.PauseTiming();
        // Each iteration overwrites this value, so song_MB reports the last read.
        songBytes = double(HeapInUse() - before);
        song.reset(); // freeing a million events is not part of reading
        state.ResumeTiming();
    }
    // Bytes are iterations times the file size, so the reported MB/s is the rate at which file
    // bytes are read.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    // With kept set, each iteration counts 1,100,000 events; without it, 1,000,000.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * SampleEventCount(kept));
    // file_MB and song_MB use 10^6 bytes, while peak_rss_MB is based on 1024.
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["song_MB"] = songBytes / 1e6;
    PeakMemory(state);
}
// Times are measured by wall clock instead of CPU time, so time spent waiting on the file counts.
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
    // The file is loaded once, outside the loop, so the loop times parsing without file input.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop this being parsed as a function declaration, and {} is the
    // end-of-stream iterator.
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
    state.SetItemsProcessed(std::int64_t(state.iterations()) * SampleEventCount(kept));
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
    // SampleFile is called only for the size, so the bytes reported are those of the same
    // variant's sample file.
    SampleFile(kept, &size);
    auto song = MakeSampleSong(kept);
    // Every iteration overwrites the same path, and the file is removed after the loop.
    const std::string path = TempPath("write.mid");
    for (auto _ : state) {
        CMidiFile file;
        if (!file.Write(*song, path))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * SampleEventCount(kept));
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
    // These calls create the files if no benchmark ran, only to remove them.
    std::filesystem::remove(SampleFile(false));
    std::filesystem::remove(SampleFile(true));
    return 0;
}
