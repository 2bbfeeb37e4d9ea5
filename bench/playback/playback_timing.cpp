// Timing probe: plays a synthetic song through the real timer thread, the callback library and
// the playback window into the test output, and compares the time each message arrived with
// its ideal time from the song's ticks and tempo.
//
//   playback_timing [--seconds S] [--tempo T]...     (default: 300 s at tempo 120 and at 300)
//
// Prints, per tempo, the mean, 99th percentile and maximum absolute error and the error of the
// last message (drift over the whole song).
#include "platform/messages.h"
#include "platform/test/test_midi_out.h"
#include "platform/timer.h"
#include "playback/midi_out_wnd.h"
#include "song/song.h"
#include "timing_song.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Listener : IPlaybackListener {
    CSong* song;
    CMidiOutWnd* wnd;
    bool ended = false;
    void Beep() override {}
    void OnBeat(BOOL) override {}
    void StopTransport() override {
        if (wnd->IsPlaying())
            song->Stop(wnd, nullptr);
        ended = true;
    }
};

int Run(WORD tempo, double seconds) {
    CSong song;
    song.InitNew();
    song.SetTempo(tempo);
    const DWORD lengthTicks = DWORD(seconds * tempo / 60.0 * 240.0);
    BuildTimingSong(song, lengthTicks);

    CTestMidiOut out(SteadyClock::Instance(), 1 << 21);
    CMidiOutWnd wnd;
    Listener listener;
    listener.song = &song;
    listener.wnd = &wnd;
    if (!wnd.CreateWithPort(&listener, &out))
        return 1;
    if (!song.Play(&wnd, PlayRequest{}))
        return 1;

    // The ideal time of every message, in playing order (tracks in number order on a tie).
    std::vector<std::pair<DWORD, DWORD>> expected;
    for (WORD n = 1; n <= 3; ++n)
        for (const auto& e : song.GetTrack(n)->GetEventList())
            if (e.GetStatus() != 0xFC)
                expected.emplace_back(e.GetTime(), n);
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });

    const std::int64_t origin = SteadyClock::Instance().NowNs() + 1'000'000;
    wnd.OnStartTimer(); // the first expiry 1 ms from now
    while (!listener.ended)
        WaitAndDispatchMessages(100);

    const auto records = out.Records();
    if (records.size() != expected.size()) {
        std::printf("tempo %u: %zu messages arrived, %zu expected\n", tempo, records.size(),
                    expected.size());
        return 1;
    }
    std::vector<double> abs;
    double sum = 0, sumSigned = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int64_t ideal =
            origin + std::int64_t(expected[i].first) * 4 * 62'500'000 / tempo;
        const double err = double(records[i].timeNs - ideal) / 1e6;
        abs.push_back(std::fabs(err));
        sum += std::fabs(err);
        sumSigned += err;
    }
    const double last = double(records.back().timeNs - origin -
                               std::int64_t(expected.back().first) * 4 * 62'500'000 / tempo) /
                        1e6;
    std::vector<double> sorted = abs;
    std::sort(sorted.begin(), sorted.end());
    const double p50 = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf(
        "tempo %3u: %zu messages over %.1f s; |error| mean %.4f ms, median %.4f ms, p99 %.4f ms, "
        "max %.4f ms; mean signed %.4f ms; last message %.4f ms (drift)\n",
        tempo, records.size(), double(records.back().timeNs - origin) / 1e9,
        sum / double(abs.size()), p50, p99, sorted.back(), sumSigned / double(abs.size()), last);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 300;
    std::vector<WORD> tempos;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--tempo") == 0 && i + 1 < argc)
            tempos.push_back(WORD(std::atoi(argv[++i])));
        else {
            std::fprintf(stderr, "usage: playback_timing [--seconds S] [--tempo T]...\n");
            return 2;
        }
    }
    if (tempos.empty())
        tempos = {120, 300};
    if (seconds <= 0)
        seconds = 1;
    int status = 0;
    for (WORD t : tempos)
        status |= Run(t, seconds);
    return status;
}
