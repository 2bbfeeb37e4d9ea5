// devices, play and render: the playback engine without windows.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "midifile/midi_file.h"
#include "platform/engine_error.h"
#include "platform/messages.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "platform/report.h"
#include "playback/midi_out_wnd.h"
#include "render/song_render.h"
#include "song/musical_time.h"
#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The frame's part while playing from the command line: beats print the position, the end of
// the song (or Ctrl-C) stops the transport.
class CCliPlayer final : public IPlaybackListener {
public:
    // The first beat is start rounded up to a whole beat. With a beat of 240 ticks, start 500
    // gives (2 + 1) × 240 = 720, and start 480 stays 480. A zero beat leaves it at 0.
    CCliPlayer(CSong& song, CMidiOutWnd& wnd, DWORD start, bool print)
        : m_song(song), m_wnd(wnd), m_print(print) {
        const TimeSignature& ts = song.GetTimeSignature();
        m_beat = BeatTicks(ts.numerator, ts.denominator);
        m_measure = MeasureTicks(ts.numerator, ts.denominator);
        // The metronome's first beat is the first beat at or after the start.
        m_nextBeat = m_beat ? (start / m_beat + (start % m_beat ? 1 : 0)) * m_beat : 0;
    }
    // A click on the percussion channel stands for the metronome beep.
    void Beep() override {
        // The click is timed for the beat's due time on the output's clock, not for the moment
        // Beep runs.
        SendMetronomeClick(m_wnd.GetDeviceHandle(), m_wnd.IsDownbeat(), m_wnd.GetBeatDueNs());
    }
    // Prints the beat it expects next as 1-based measure:beat, then advances by one beat. With a
    // beat of 240 and a measure of 960, 1200 prints "2:2". A zero beat or measure prints nothing.
    void OnBeat(BOOL) override {
        if (m_print && m_measure && m_beat) {
            std::printf("%lu:%lu\n", static_cast<unsigned long>(m_nextBeat / m_measure + 1),
                        static_cast<unsigned long>(m_nextBeat % m_measure / m_beat + 1));
            std::fflush(stdout);
        }
        m_nextBeat += m_beat;
    }
    // After a loop jumps back, printing resumes from the tick it jumped to.
    void LoopBack(DWORD tick) override { m_nextBeat = tick; }
    // Stops the song only if the output is still playing, so calling it twice is harmless. It
    // always marks the player ended, which ends Play's wait loop.
    void StopTransport() override {
        if (m_wnd.IsPlaying())
            m_song.Stop(&m_wnd, nullptr);
        m_ended = true;
    }
    bool Ended() const { return m_ended; }

private:
    CSong& m_song;
    CMidiOutWnd& m_wnd;
    bool m_print;
    DWORD m_beat = 0, m_measure = 0, m_nextBeat = 0;
    bool m_ended = false;
};

struct PlayOptions {
    std::string file;
    int device = MIDI_MAPPER_DEVICE;
    std::string from;
    bool metronome = false;
    bool loop = false;
};

int Devices(const std::vector<std::string>& args) {
    if (!args.empty())
        return BadArgument(args[0]);
    std::printf("Output devices:\n");
    // As the Output Devices menu lists them: the mapper when present, then every device.
    MIDIOUTCAPS mapper{};
    // The mapper is listed only when its capabilities can be read.
    if (midiOutGetDevCaps(MIDI_MAPPER, &mapper, sizeof mapper) == MMSYSERR_NOERROR)
        std::printf("  -1  %s\n", OutputName(MIDI_MAPPER).c_str());
    const UINT outs = midiOutGetNumDevs();
    for (UINT d = 0; d < outs; ++d)
        std::printf("  %2u  %s\n", d, OutputName(d).c_str());
    std::printf("Input devices:\n");
    const UINT ins = midiInGetNumDevs();
    for (UINT d = 0; d < ins; ++d) {
        MIDIINCAPS caps{};
        if (midiInGetDevCaps(d, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        // Ensures the name is terminated whatever the driver wrote.
        caps.szPname[sizeof caps.szPname - 1] = 0;
        std::printf("  %2u  %s\n", d, caps.szPname);
    }
    // "(none)" appears only when there are no input devices at all. Devices whose capabilities
    // fail are skipped without a line.
    if (ins == 0)
        std::printf("  (none)\n");
    return EXIT_OK;
}

int Play(const std::vector<std::string>& args) {
    // A signal from here on stops the song, also one that comes before it starts.
    TakeOverStopSignals();
    PlayOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Checked before args[++i], so a value option at the end is reported instead of reading
        // past the end.
        const bool hasValue = i + 1 < args.size();
        if ((a == "--device" || a == "--from") && !hasValue)
            return MissingValue(a);
        if (a == "--device") {
            // An unknown device is a failure, not a usage error, so no usage line follows.
            auto d = ParseDevice(args[++i]);
            if (!d) {
                std::fprintf(stderr, "cantorix-cli: no such output device '%s'\n", args[i].c_str());
                return EXIT_FAILED;
            }
            o.device = *d;
        } else if (a == "--from") {
            o.from = args[++i];
        } else if (a == "--metronome") {
            o.metronome = true;
        } else if (a == "--loop") {
            o.loop = true;
        } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
            o.file = a;
        } else {
            return BadArgument(a);
        }
    }
    if (o.file.empty())
        return MissingArgument("FILE");
    auto song = LoadSongFile(o.file);
    if (!song)
        return EXIT_FAILED;
    const TimeSignature& ts = song->GetTimeSignature();
    DWORD start = 0;
    if (!o.from.empty()) {
        auto t = ParsePosition(o.from, ts);
        if (!t) {
            return UsageError("'" + o.from + "' is not a position of a " +
                              std::to_string(ts.numerator) + "/" + std::to_string(ts.denominator) +
                              " song (--from)");
        }
        start = *t;
    }
    // With nothing to play after the start, the program's "End Of Song" error is reported.
    if (!song->HasEventAfter(start)) {
        ReportError("End Of Song", MB_ICONHAND);
        return EXIT_FAILED;
    }

    // The whole song, from measure 1 to the end of its last measure, as the program loops it
    // with nothing selected; a start after it starts at its start.
    LoopRange loop;
    if (o.loop) {
        const std::uint64_t measureTicks = song->GetMeasureTicks();
        // The largest multiple of a measure that fits in 32 bits. The loop end is the song's
        // measures times measureTicks, capped there, so it always ends on a measure boundary.
        const std::uint64_t limit = measureTicks ? 0xFFFFFFFFull / measureTicks * measureTicks : 0;
        loop.end = DWORD(std::min(std::uint64_t(song->GetMeasureCount()) * measureTicks, limit));
        // A start past the loop's end is moved back as LoopRange decides.
        start = loop.StartFor(start);
    }

    CMidiOutWnd wnd;
    // The player gets the same start as the song, so printed beats and clicks line up with
    // playback.
    CCliPlayer player(*song, wnd, start, true);
    const EngineResult opened = wnd.Create(&player, o.device);
    ReportEngineError(opened);
    if (!opened.Ok())
        return EXIT_FAILED;
    std::printf("Playing %s on %s\n", o.file.c_str(),
                OutputName(o.device < 0 ? MIDI_MAPPER : UINT(o.device)).c_str());
    std::fflush(stdout);

    // A signal that came during setup ends with 128 plus its number, before anything plays.
    if (const int sig = StopSignal())
        return 128 + sig;
    if (!song->Play(&wnd, PlayRequest{.start = start, .metronome = o.metronome, .loop = loop})) {
        std::fprintf(stderr, "cantorix-cli: playback could not start\n");
        return EXIT_FAILED;
    }
    // Posted after Play succeeded, and delivered by the message dispatch in the wait loop below.
    PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
    int interrupted = 0;
    // Waits at most 50 ms per pass, then checks for a signal. StopTransport sets Ended, so the
    // loop ends on the next test.
    while (!player.Ended()) {
        WaitAndDispatchMessages(50);
        if (const int sig = StopSignal(); sig && !player.Ended()) {
            interrupted = sig;
            player.StopTransport(); // the output's reset silences what sounds
        }
    }
    // Messages posted while stopping are handled before the device error is read.
    DispatchPostedMessages(); // what the stop had to tell
    if (wnd.GetDeviceError())
        return EXIT_FAILED; // the output went away: its error was printed
    std::printf(interrupted ? "Stopped\n" : "End of song\n");
    return interrupted ? 128 + interrupted : EXIT_OK;
}

// A progress bar on standard error, drawn only when that is a terminal.
class CProgressBar {
public:
    // Whether standard error is a terminal is decided once; otherwise nothing is ever drawn.
    CProgressBar() : m_shown(::isatty(STDERR_FILENO) == 1) {}
    ~CProgressBar() { Clear(); }
    void Show(double fraction) {
        // Redraws only when the whole percent changes, so a render draws at most 101 times.
        const int percent = int(fraction * 100.0);
        if (!m_shown || percent == m_percent)
            return;
        m_percent = percent;
        constexpr int kWidth = 40;
        // At 37 % the bar has 37 × 40 / 100 = 14 '#' and 26 '.'.
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rRendering [%s%s] %3d%%",
                     std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(kWidth - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }
    void Clear() {
        if (m_shown && m_percent >= 0) {
            // Returns to the line's start and clears it, but only if a bar was drawn.
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
        }
        m_percent = -1;
    }

private:
    bool m_shown;
    int m_percent = -1;
};

int Render(const std::vector<std::string>& args) {
    std::string in, out;
    RenderOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--soundfont" && i + 1 >= args.size())
            return MissingValue(args[i]);
        if (args[i] == "--soundfont")
            options.soundFont = args[++i];
        else if (args[i] == "--metronome")
            options.metronome = true;
        else if (!args[i].empty() && args[i][0] != '-' && in.empty())
            in = args[i];
        else if (!args[i].empty() && args[i][0] != '-' && out.empty())
            out = args[i];
        else
            return BadArgument(args[i]);
    }
    if (in.empty())
        return MissingArgument("FILE");
    if (out.empty())
        return MissingArgument("OUT");
    // The format comes from OUT's extension and is checked before the song is loaded.
    const std::optional<AudioFormat> format = AudioFormatForPath(out);
    if (!format)
        return UsageError("'" + out + "' does not end in .wav, .flac or .ogg");
    auto song = LoadSongFile(in);
    if (!song)
        return EXIT_FAILED;

    // Ctrl-C, SIGTERM or a closed terminal stops the render; nothing is left behind.
    TakeOverStopSignals();
    double seconds = 0;
    RenderResult result;
    {
        CProgressBar bar;
        result = RenderSongToFile(
            *song, out, *format, options,
            [&bar](double fraction) {
                bar.Show(fraction);
                // Returning false asks the render to stop once a stop signal has arrived.
                return StopSignal() == 0;
            },
            &seconds);
    }
    if (result == RenderResult::Cancelled) {
        std::printf("Stopped; nothing was written\n");
        // A stopped render ends with 128 plus the signal's number, as play does.
        return 128 + StopSignal();
    }
    ReportEngineError(result.error, out);
    // Any result other than Done is a failure, after its error was reported against OUT.
    if (!(result == RenderResult::Done))
        return EXIT_FAILED;
    std::printf("Rendered %s to %s: %.3f s\n", in.c_str(), out.c_str(), seconds);
    return EXIT_OK;
}

// Listed in this order by PrintUsage when the full tool shows its usage.
constexpr CliCommand kCommands[] = {
    {"devices", "", "list the MIDI output and input devices", Devices},
    {"play", "FILE [--device N|NAME] [--from MEASURE[:BEAT[:CLOCK]]] [--metronome] [--loop]",
     "play a song through an output device", Play},
    {"render", "FILE OUT.wav|OUT.flac|OUT.ogg [--soundfont PATH] [--metronome]",
     "render a song with the built-in synthesizer to an audio file", Render},
};

} // namespace

std::span<const CliCommand> PlayCommands() {
    return kCommands;
}
