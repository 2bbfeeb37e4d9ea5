// The Track View on a big song: 99 tracks, 1,000,000 events over 2,000 measures of 4/4. Times a
// full repaint of a 1600 × 1000 view at the song's start and at its end, a page to the right
// with the repaint it causes, and bringing the index of occupied measures up to date after a
// paste of 16 tracks × 100 measures. The repaints should fit in one frame at 60 Hz (16 ms)
// whatever the song's size. Runs on the offscreen platform unless QT_QPA_PLATFORM says else.
#include "shell/ids.h"
#include "song/measure_clip.h"
#include "song/song.h"
#include "trackview/track_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kMeasures = 2000;
constexpr DWORD kEventsPerTrack = 1000000 / 99 + 1;

class CBenchHost final : public ITrackViewHost {
public:
    CBenchHost() {
        m_song.InitNew();
        const DWORD notes = kEventsPerTrack / 2;
        const DWORD spacing = DWORD(kMeasures) * 960 / notes;
        for (WORD n = 1; n <= 99; ++n) {
            CEventList& list = m_song.GetTrack(n)->GetEventList();
            for (DWORD i = 0; i < notes; ++i) {
                const BYTE key = BYTE(40 + (i * 7 + n) % 48);
                list.AddTail(CMidiEvent(i * spacing, 0x90, key, 100, BYTE(n)));
                list.AddTail(CMidiEvent(i * spacing + spacing / 2, 0x80, key, 0, BYTE(n)));
            }
            m_song.GetTrack(n)->SetName("Track " + std::to_string(n));
        }
    }
    CSong* GetSong() override { return &m_song; }
    bool IsRunning() override { return false; }
    bool IsRecording() override { return false; }
    HMIDIOUT GetOutput() override { return nullptr; }
    CEngineEvents* GetEvents() override { return nullptr; }
    void MoveToMeasure(int) override {}
    void SetRecordTrack(int) override {}
    void SetPlayFlag(int, bool) override {}
    void SetInstrument(int, WORD) override {}
    void SetChannel(int, BYTE) override {}
    void SetTrackName(int, const std::string&) override {}
    void RunCommand(int) override {}

private:
    CSong m_song;
};

// One view over the big song, built once for every benchmark.
CTrackView& View() {
    static CTrackView* view = [] {
        auto* v = new CTrackView(std::make_unique<CBenchHost>());
        v->resize(1600, 1000);
        v->show();
        QCoreApplication::processEvents();
        return v;
    }();
    return *view;
}

void FullRepaint(benchmark::State& state, UINT scrollTo) {
    CTrackView& view = View();
    view.OnHScroll(scrollTo, 0);
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        view.PaintArea(p, image.rect());
    }
    state.counters["first measure"] = view.Geometry().hScroll + 1;
}

void BM_FullRepaintAtStart(benchmark::State& state) {
    FullRepaint(state, SB_TOP);
}
BENCHMARK(BM_FullRepaintAtStart)->Unit(benchmark::kMillisecond);

void BM_FullRepaintAtEnd(benchmark::State& state) {
    FullRepaint(state, SB_BOTTOM);
}
BENCHMARK(BM_FullRepaintAtEnd)->Unit(benchmark::kMillisecond);

// A page right (left again at the end), with the repaint of what it uncovers.
void BM_HorizontalPage(benchmark::State& state) {
    CTrackView& view = View();
    view.OnHScroll(SB_TOP, 0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const bool atEnd = view.Geometry().hScroll >= view.HScrollMax();
        view.OnHScroll(atEnd ? SB_TOP : SB_PAGERIGHT, 0);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_HorizontalPage)->Unit(benchmark::kMillisecond);

// After a paste of 16 tracks × 100 measures only those tracks are indexed again.
void BM_IndexAfterPaste(benchmark::State& state) {
    CSong& song = *View().Host().GetSong();
    CMeasureClip clip;
    clip.CopyRegion(song, 20, 35, 1000, 1099);
    CSongMeasureIndex index;
    index.Update(song);
    int rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!clip.Paste(song, 1, 500))
            state.SkipWithError("paste failed");
        state.ResumeTiming();
        rebuilt = index.Update(song);
    }
    state.counters["tracks rebuilt"] = rebuilt;
}
BENCHMARK(BM_IndexAfterPaste)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
