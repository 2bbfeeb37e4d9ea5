// devices, play and render: the playback engine without windows.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "cli/wav_writer.h"
#include "midifile/midi_file.h"
#include "platform/fluidsynth/fluid_engine.h"
#include "platform/messages.h"
#include "platform/midi_in.h"
#include "platform/midi_out.h"
#include "platform/report.h"
#include "platform/sim_timer.h"
#include "playback/midi_out_wnd.h"
#include "song/musical_time.h"
#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The frame's part while playing from the command line: beats print the position, the end of
// the song (or Ctrl-C) stops the transport.
class CCliPlayer final : public IPlaybackListener {
public:
    CCliPlayer(CSong& song, CMidiOutWnd& wnd, DWORD start, bool print)
        : m_song(song), m_wnd(wnd), m_print(print) {
        const TimeSignature& ts = song.GetTimeSignature();
        m_beat = BeatTicks(ts.numerator, ts.denominator);
        m_measure = MeasureTicks(ts.numerator, ts.denominator);
        // The metronome's first beat is the first beat at or after the start.
        m_nextBeat = m_beat ? (start / m_beat + (start % m_beat ? 1 : 0)) * m_beat : 0;
    }
    // A click on the percussion channel stands for the metronome beep.
    void Beep() override { SendMetronomeClick(m_wnd.GetDeviceHandle()); }
    void OnBeat(BOOL) override {
        if (m_print && m_measure && m_beat) {
            std::printf("%lu:%lu\n", static_cast<unsigned long>(m_nextBeat / m_measure + 1),
                        static_cast<unsigned long>(m_nextBeat % m_measure / m_beat + 1));
            std::fflush(stdout);
        }
        m_nextBeat += m_beat;
    }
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
};

int Devices(const std::vector<std::string>& args) {
    if (!args.empty())
        return EXIT_USAGE;
    std::printf("Output devices:\n");
    // As the Output Devices menu lists them: the mapper when present, then every device.
    MIDIOUTCAPS mapper{};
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
        caps.szPname[sizeof caps.szPname - 1] = 0;
        std::printf("  %2u  %s\n", d, caps.szPname);
    }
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
        if (a == "--device" && i + 1 < args.size()) {
            auto d = ParseDevice(args[++i]);
            if (!d) {
                std::fprintf(stderr, "cantorix-cli: no such output device '%s'\n", args[i].c_str());
                return EXIT_FAILED;
            }
            o.device = *d;
        } else if (a == "--from" && i + 1 < args.size()) {
            o.from = args[++i];
        } else if (a == "--metronome") {
            o.metronome = true;
        } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
            o.file = a;
        } else {
            return EXIT_USAGE;
        }
    }
    if (o.file.empty())
        return EXIT_USAGE;
    auto song = LoadSongFile(o.file);
    if (!song)
        return EXIT_FAILED;
    const TimeSignature& ts = song->GetTimeSignature();
    DWORD start = 0;
    if (!o.from.empty()) {
        auto t = ParsePosition(o.from, ts);
        if (!t) {
            std::fprintf(stderr, "cantorix-cli: bad position '%s' for %u/%u\n", o.from.c_str(),
                         unsigned(ts.numerator), unsigned(ts.denominator));
            return EXIT_USAGE;
        }
        start = *t;
    }
    if (!song->HasEventAfter(start)) {
        ReportError("End Of Song", MB_ICONHAND);
        return EXIT_FAILED;
    }

    CMidiOutWnd wnd;
    CCliPlayer player(*song, wnd, start, true);
    if (!wnd.Create(&player, o.device))
        return EXIT_FAILED;
    std::printf("Playing %s on %s\n", o.file.c_str(),
                OutputName(o.device < 0 ? MIDI_MAPPER : UINT(o.device)).c_str());
    std::fflush(stdout);

    if (const int sig = StopSignal())
        return 128 + sig;
    if (!song->Play(&wnd, o.metronome, FALSE, start)) {
        std::fprintf(stderr, "cantorix-cli: playback could not start\n");
        return EXIT_FAILED;
    }
    PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
    int interrupted = 0;
    while (!player.Ended()) {
        WaitAndDispatchMessages(50);
        if (const int sig = StopSignal(); sig && !player.Ended()) {
            interrupted = sig;
            player.StopTransport(); // the output's reset silences what sounds
        }
    }
    DispatchPostedMessages(); // what the stop had to tell
    if (wnd.GetDeviceError())
        return EXIT_FAILED; // the output went away: its error was printed
    std::printf(interrupted ? "Stopped\n" : "End of song\n");
    return interrupted ? 128 + interrupted : EXIT_OK;
}

// The render engine as an output device on the rendering thread.
class CRenderPort final : public IMidiOutPort {
public:
    explicit CRenderPort(CFluidSynthEngine& engine) : m_engine(engine) {}
    UINT ShortMsg(DWORD msg) noexcept override {
        m_engine.ShortMsg(msg);
        return MMSYSERR_NOERROR;
    }
    UINT Reset() override {
        for (BYTE ch = 0; ch < 16; ++ch) {
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 64, 0));  // sustain off
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 123, 0)); // all notes off
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 121, 0)); // reset controllers
        }
        return MMSYSERR_NOERROR;
    }

private:
    CFluidSynthEngine& m_engine;
};

int Render(const std::vector<std::string>& args) {
    std::string in, out, soundFont;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--soundfont" && i + 1 < args.size())
            soundFont = args[++i];
        else if (!args[i].empty() && args[i][0] != '-' && in.empty())
            in = args[i];
        else if (!args[i].empty() && args[i][0] != '-' && out.empty())
            out = args[i];
        else
            return EXIT_USAGE;
    }
    if (in.empty() || out.empty())
        return EXIT_USAGE;
    auto song = LoadSongFile(in);
    if (!song)
        return EXIT_FAILED;
    if (song->GetTrackList().GetEndTime() == 0) {
        ReportError("End Of Song", MB_ICONHAND);
        return EXIT_FAILED;
    }
    const std::string font = FindGeneralMidiSoundFont(soundFont);
    if (font.empty() || (!soundFont.empty() && font != soundFont)) {
        std::fprintf(stderr, "cantorix-cli: no SoundFont found%s%s\n",
                     soundFont.empty() ? "" : " at ", soundFont.c_str());
        return EXIT_FAILED;
    }
    QuietFluidSynthLog();
    constexpr double kRate = 44100.0;
    std::string error;
    auto engine = CFluidSynthEngine::Create(font, kRate, &error);
    if (!engine) {
        std::fprintf(stderr, "cantorix-cli: the synthesizer did not start: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    CWavWriter wav;
    if (!wav.Open(out, int(kRate))) {
        std::fprintf(stderr, "cantorix-cli: cannot write '%s'\n", out.c_str());
        return EXIT_FAILED;
    }

    // Virtual time: every expiry fires at its exact time, between the samples it falls on.
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    CRenderPort port(*engine);
    CMidiOutWnd wnd;
    CCliPlayer player(*song, wnd, 0, false);
    if (!wnd.CreateWithPort(&player, &port) || !song->Play(&wnd, FALSE, FALSE, 0))
        return EXIT_FAILED;
    PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);

    std::vector<std::int16_t> buffer(2 * 4096);
    std::int64_t frames = 0;
    bool ok = true;
    auto renderUntil = [&](std::int64_t ns) {
        const auto target = std::int64_t((__int128)ns * std::int64_t(kRate) / 1'000'000'000);
        while (ok && frames < target) {
            const int n = int(std::min<std::int64_t>(4096, target - frames));
            ok = engine->RenderS16(buffer.data(), n) && wav.Write(buffer.data(), n);
            frames += n;
        }
    };
    while (ok && !player.Ended()) {
        const int dispatched = DispatchPostedMessages();
        if (player.Ended())
            break;
        const std::int64_t next = sim.NextDeadlineNs();
        if (next < 0) {
            if (dispatched == 0)
                break; // nothing armed and nothing posted: the chain has ended
            continue;
        }
        renderUntil(next);
        sim.RunUntil(next);
    }
    if (wnd.IsPlaying())
        song->Stop(&wnd, nullptr);
    renderUntil(sim.NowNs() + 2'000'000'000); // let the last notes ring out
    if (!ok) {
        wav.Abandon();
        std::fprintf(stderr, "cantorix-cli: cannot write '%s'%s\n", out.c_str(),
                     wav.TooLong() ? ": the song is too long for a WAV file" : "");
        return EXIT_FAILED;
    }
    if (!wav.Close()) {
        std::fprintf(stderr, "cantorix-cli: cannot write '%s'\n", out.c_str());
        return EXIT_FAILED;
    }
    std::printf("Rendered %s to %s: %.3f s\n", in.c_str(), out.c_str(), double(frames) / kRate);
    return EXIT_OK;
}

constexpr CliCommand kCommands[] = {
    {"devices", "", "list the MIDI output and input devices", Devices},
    {"play", "FILE [--device N|NAME] [--from MEASURE[:BEAT[:CLOCK]]] [--metronome]",
     "play a song through an output device", Play},
    {"render", "FILE OUT.wav [--soundfont PATH]",
     "render a song with the built-in synthesizer to a WAV file", Render},
};

} // namespace

std::span<const CliCommand> PlayCommands() {
    return kCommands;
}
