// Region editing on a full song: 99 tracks of 10,000 events (5,000 notes each, 625 measures of
// 4/4), region of 16 tracks x 100 measures (tracks 1-16, measures 200-299).
#include "song/adjust_region.h"
#include "song/measure_clip.h"
#include "song/song.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Every benchmark works on tracks 1 to 16 and measures 200 to 299. The template's 600,000 ticks
// over 625 measures give 960 ticks and 8 notes (16 events) per measure, so the region holds 100 ×
// 16 × 16 = 25,600 events.
constexpr WORD FIRST_TRACK = 1, LAST_TRACK = 16;
constexpr WORD FIRST_MEASURE = 200, LAST_MEASURE = 299;

// Built once, on first use, by the lambda that initializes the static. Track n's list sits at
// index n - 1 and holds 5,000 note pairs on channel byte n. Each note-on is at i × 120 and its
// note-off 100 ticks later, so no two notes of a track overlap. The key 40 + (i × 7 + n) % 48
// stays within 40 to 87.
const std::vector<CEventList>& Template() {
    static const std::vector<CEventList> lists = [] {
        std::vector<CEventList> out(MAX_TRACKS);
        for (WORD n = 1; n <= MAX_TRACKS; ++n) {
            CEventList& list = out[n - 1];
            for (DWORD i = 0; i < 5000; ++i) {
                const BYTE key = BYTE(40 + (i * 7 + n) % 48);
                list.AddTail(CMidiEvent(i * 120, 0x90, key, 100, BYTE(n)));
                list.AddTail(CMidiEvent(i * 120 + 100, 0x80, key, 0, BYTE(n)));
            }
        }
        return out;
    }();
    return lists;
}

// Copies the template back over tracks first to last, so each timed iteration starts from the same
// song. The default range restores all tracks and serves for the first setup.
void Restore(CSong& song, WORD first = 1, WORD last = MAX_TRACKS) {
    for (WORD n = first; n <= last; ++n)
        song.GetTrack(n)->GetEventList() = Template()[n - 1];
}

void BM_CopyRegion(benchmark::State& state) {
    CSong song;
    song.InitNew();
    Restore(song);
    CMeasureClip clip;
    for (auto _ : state)
        clip.CopyRegion(song, FIRST_TRACK, LAST_TRACK, FIRST_MEASURE, LAST_MEASURE);
    // The count of the first list times the number of lists. Every track of the region is built
    // alike, so this gives 16 × 1,600 = 25,600.
    state.counters["events"] = double(clip.GetList(0).GetCount() * clip.GetListCount());
}
BENCHMARK(BM_CopyRegion)->Unit(benchmark::kMillisecond);

void BM_CutDeleteHole(benchmark::State& state) {
    CSong song;
    song.InitNew();
    Restore(song);
    CMeasureClip clip;
    for (auto _ : state) {
        clip.CutDeleteHole(song, FIRST_TRACK, LAST_TRACK, FIRST_MEASURE, LAST_MEASURE);
        // Restoring runs with the timer paused, so only the cut is measured. Only the region's
        // tracks need to be put back.
        state.PauseTiming();
        Restore(song, FIRST_TRACK, LAST_TRACK);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CutDeleteHole)->Unit(benchmark::kMillisecond);

// 50 pastes of the region, from measure 1 on: 5,000 measures of the 16 tracks are replaced.
void BM_PasteRepeatedly50(benchmark::State& state) {
    CSong song;
    song.InitNew();
    Restore(song);
    CMeasureClip clip;
    // The region is copied once, outside the timed loop, and each iteration pastes that same clip.
    clip.CopyRegion(song, FIRST_TRACK, LAST_TRACK, FIRST_MEASURE, LAST_MEASURE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(clip.PasteRepeatedly(song, FIRST_TRACK, 1, 50));
        state.PauseTiming();
        Restore(song, FIRST_TRACK, LAST_TRACK);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteRepeatedly50)->Unit(benchmark::kMillisecond);

// One paste into the middle of the song.
void BM_Paste(benchmark::State& state) {
    CSong song;
    song.InitNew();
    Restore(song);
    CMeasureClip clip;
    clip.CopyRegion(song, FIRST_TRACK, LAST_TRACK, FIRST_MEASURE, LAST_MEASURE);
    // The song is not restored, so every iteration pastes into the song as the previous paste left
    // it.
    for (auto _ : state)
        benchmark::DoNotOptimize(clip.Paste(song, FIRST_TRACK, 300));
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond);

void BM_AdjustRegion(benchmark::State& state) {
    CSong song;
    song.InitNew();
    Restore(song);
    // The argument is ADJUST_VOLUME or ADJUST_PITCH, as registered below; the other mode's amount
    // is passed as 0.
    const WORD mode = WORD(state.range(0));
    std::int16_t amount = 1;
    for (auto _ : state) {
        AdjustRegion(song, FIRST_TRACK, LAST_TRACK, FIRST_MEASURE, LAST_MEASURE, mode,
                     mode == ADJUST_VOLUME ? AdjustAmounts{amount, 0} : AdjustAmounts{0, amount});
        // Alternates +1 and -1, so repeated iterations do not push the values steadily in one
        // direction.
        amount = std::int16_t(-amount);
    }
}
BENCHMARK(BM_AdjustRegion)->Arg(ADJUST_VOLUME)->Arg(ADJUST_PITCH)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
