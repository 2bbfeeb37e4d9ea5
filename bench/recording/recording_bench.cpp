// What recording costs: the latency that MIDI thru adds (from the input callback's entry to
// the echo leaving midiOutShortMsg) and the UI thread's work to turn buffered input into take
// events.
#include "listener/listencb.h"
#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/test/test_midi_in.h"
#include "recording/midi_in_wnd.h"
#include "rtshared/input_ring.h"
#include "rtshared/locked_memory.h"
#include "song/event_list.h"
#include "song/song.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <time.h>
#include <utility>
#include <vector>

namespace {

std::int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// An output that notes when a message leaves it.
struct StampingOut final : IMidiOutPort {
    std::int64_t lastNs = 0;
    UINT ShortMsg(DWORD) noexcept override {
        lastNs = NowNs();
        return MMSYSERR_NOERROR;
    }
    UINT LongMsg(const BYTE*, UINT) noexcept override { return MMSYSERR_NOERROR; }
    UINT Reset() override { return MMSYSERR_NOERROR; }
};

// Thru latency, with and without storing the message (recording adds the ring write after the
// echo, so it should not add latency).
void BM_ThruLatency(benchmark::State& state) {
    const bool recording = state.range(0) != 0;
    StampingOut out;
    INPUTBLOCK* block = AllocLockedBlock<INPUTBLOCK>();
    block->lpRing = AllocRing(INPUT_RING_CAPACITY, sizeof(INPUTREC));
    block->hmoThru.store(&out);
    block->dwChannel.store(5);
    block->fRecording.store(recording ? 1 : 0);
    block->fPosted.store(1); // as if a WM_USER were pending: no mailbox traffic here
    DWORD ms = 0;
    for (auto _ : state) {
        const std::int64_t entry = NowNs();
        MIDIINCALLBACK(nullptr, MIM_DATA, reinterpret_cast<DWORD_PTR>(block), 0x403C90, ++ms);
        state.SetIterationTime(double(out.lastNs - entry) * 1e-9);
        if (block->lpRing->dwCount.load(std::memory_order_relaxed) >= INPUT_RING_CAPACITY) {
            INPUTREC rec;
            while (InputRingPeek(block->lpRing, &rec))
                InputRingPop(block->lpRing);
        }
    }
    FreeRing(block->lpRing);
    FreeLockedBlock(block);
}
BENCHMARK(BM_ThruLatency)->Arg(0)->Arg(1)->UseManualTime();

// 10,000 buffered records (five devices with full rings, interleaved time stamps) turned into
// take events by one WM_USER.
void BM_RecordsIntoTake(benchmark::State& state) {
    constexpr int kDevices = 5;
    MidiPlatformOptions options = GetMidiOptions();
    const MidiPlatformOptions saved = options;
    options.alsa = options.jack = options.ownInputPort = false;
    SetMidiOptions(options);
    RescanMidiDevices();
    std::vector<std::unique_ptr<CTestMidiIn>> inputs;
    for (int i = 0; i < kDevices; ++i) {
        inputs.push_back(std::make_unique<CTestMidiIn>());
        RegisterTestMidiIn("bench input " + std::to_string(i), inputs.back().get());
    }
    {
        CMidiInWnd wnd;
        wnd.Create(0, nullptr);
        for (auto _ : state) {
            state.PauseTiming();
            wnd.StartRecording(4, 4, 120, 1);
            for (DWORD i = 0; i < INPUT_RING_CAPACITY; ++i) {
                for (int d = 0; d < kDevices; ++d)
                    inputs[d]->Send(MakeShortMsg(0x90, BYTE(60 + d), 100), i * kDevices + d);
            }
            state.ResumeTiming();
            wnd.OnInput();
            state.PauseTiming();
            if (wnd.GetTake().GetCount() != INPUT_RING_CAPACITY * kDevices)
                state.SkipWithError("records were lost");
            wnd.StopRecording();
            DispatchPostedMessages();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * INPUT_RING_CAPACITY * kDevices);
    }
    for (auto& in : inputs)
        UnregisterTestMidiIn(in.get());
    SetMidiOptions(saved);
    RescanMidiDevices();
}
BENCHMARK(BM_RecordsIntoTake)->Unit(benchmark::kMicrosecond);

// Stop's merge of a 10,000-event take into a record track holding 10,000 events after it.
void BM_MergeTake(benchmark::State& state) {
    struct NoInput final : IRecordingInput {
        EngineResult StartRecording(WORD, WORD, WORD, WORD) override { return {}; }
        WORD GetRecordTrackNumber() const override { return 1; }
        void SetThruDevice(HMIDIOUT) override {}
        bool IsRecording() const override { return false; }
        void StopRecording() override {}
        CEventList ReleaseTake() override { return {}; }
        void TakeMerged(WORD) override {}
    } input;
    constexpr DWORD kEvents = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        auto owned = std::make_unique<CSong>();
        CSong& song = *owned;
        song.InitNew();
        CEventList& track = song.GetTrack(1)->GetEventList();
        for (DWORD i = 0; i < kEvents; ++i)
            track.AddTail(CMidiEvent(1000000 + i * 10, 0xB0, 7, 100, 1));
        song.StartRecording(&input, 1, 0);
        CEventList take;
        for (DWORD i = 0; i < kEvents; ++i)
            take.AddTail(CMidiEvent(i * 12, BYTE(i % 2 ? 0x80 : 0x90), 60, 100, 1));
        state.ResumeTiming();
        song.GetTrackList().MergeTake(std::move(take));
        benchmark::DoNotOptimize(track.GetCount());
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeTake)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
