// record: plays a song (or an empty one) with its metronome from a position and records every
// MIDI input into the record track, then merges the take and saves the song.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "midifile/midi_file.h"
#include "platform/engine_error.h"
#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/timer.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "song/musical_time.h"
#include "song/song.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Playback listener for a console run. Beep sends one metronome click to the output device, using
// whether the beat is a downbeat and when it is due. OnBeat does nothing. StopTransport sets
// `ended`, which Record's wait loop polls to end the take.
struct CliTransport final : IPlaybackListener {
    CMidiOutWnd* out = nullptr;
    bool ended = false;
    void Beep() override {
        if (out)
            SendMetronomeClick(out->GetDeviceHandle(), out->IsDownbeat(), out->GetBeatDueNs());
    }
    void OnBeat(BOOL) override {}
    void StopTransport() override { ended = true; }
};

// With the defaults, recording starts at the first measure into track 1 with no time limit.
struct RecordOptions {
    std::string outPath;
    std::string songPath;
    std::string from = "1";
    double seconds = 0; // 0: until Ctrl-C or the end of the metronome
    long track = 1;
    std::string device; // empty: the MIDI mapper
};

// Accepts only 1 to 9 decimal digits, so signs, spaces and values too large for strtol are refused
// before the range check. For example, "12" with 1..16 gives 12 and true, while "-1", "0" and
// "12x" give false. `value` is written even when the value is out of range.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// EXIT_OK, or EXIT_USAGE after naming the argument that was wrong.
int ParseOptions(const std::vector<std::string>& args, RecordOptions& o) {
    // Each option that takes a value consumes the next argument through ++i. The first bare
    // argument becomes outPath, and any later one is rejected as unexpected.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue =
            a == "--song" || a == "--from" || a == "--seconds" || a == "--track" || a == "--device";
        // This is checked before ++i, so args[++i] never reads past the end: "--song" as the last
        // argument reports a missing value.
        if (takesValue && i + 1 >= args.size())
            return MissingValue(a);
        if (a == "--song") {
            o.songPath = args[++i];
        } else if (a == "--from") {
            o.from = args[++i];
        } else if (a == "--seconds") {
            char* end = nullptr;
            o.seconds = std::strtod(args[++i].c_str(), &end);
            // A non-NUL `end` means trailing text, as in "5s". The negated comparison also rejects
            // NaN and infinity, which leaves the range (0, 86400] seconds.
            if (!end || *end || !(o.seconds > 0 && o.seconds <= 24 * 3600.0))
                return BadValue(a, args[i]);
        } else if (a == "--track") {
            if (!ParseNumber(args[++i], 1, MAX_TRACKS, o.track))
                return BadValue(a, args[i]);
        } else if (a == "--device") {
            o.device = args[++i];
        } else if (!a.empty() && a[0] != '-' && o.outPath.empty()) {
            o.outPath = a;
        } else {
            return BadArgument(a);
        }
    }
    // An output path is the one required argument.
    return o.outPath.empty() ? MissingArgument("OUT.mid") : EXIT_OK;
}

// Formats a tick as measure:beat:tick, with measure and beat counted from 1 and the tick within
// the beat counted from 0. With 1920-tick measures and 480-tick beats, tick 2500 gives 2:2:100.
std::string PositionText(DWORD tick, const TimeSignature& ts) {
    const DWORD m = MeasureTicks(ts.numerator, ts.denominator);
    const DWORD b = BeatTicks(ts.numerator, ts.denominator);
    return std::to_string(tick / m + 1) + ":" + std::to_string(tick % m / b + 1) + ":" +
           std::to_string(tick % m % b);
}

int Record(const std::vector<std::string>& args) {
    // SIGINT, SIGTERM and SIGHUP end the recording; the take is still merged and saved.
    TakeOverStopSignals();
    RecordOptions o;
    if (int status = ParseOptions(args, o))
        return status;

    // The input window first: it receives the record track's channel as the song sets it.
    CMidiInWnd input;
    // The song starts empty and is replaced by the file's contents when --song is given.
    CSong song;
    song.InitNew();
    if (!o.songPath.empty()) {
        CMidiFile file;
        const EngineResult read = file.Read(song, o.songPath);
        ReportEngineError(read, o.songPath);
        if (!read.Ok())
            return EXIT_FAILED;
    }
    // The position is parsed against the time signature of the loaded song, so this must follow
    // the read.
    const TimeSignature ts = song.GetTimeSignature();
    const std::optional<DWORD> start = ParsePosition(o.from, ts);
    if (!start) {
        return UsageError("'" + o.from + "' is not a position of a " +
                          std::to_string(ts.numerator) + "/" + std::to_string(ts.denominator) +
                          " song (--from)");
    }
    // Clearing every track's record flag first leaves only the chosen track armed.
    for (const auto& t : song.GetTrackList())
        t->ClearRecord();
    CTrack* recordTrack = song.GetTrack(WORD(o.track));
    recordTrack->SetRecord();

    // Without --device the MIDI mapper is used; otherwise the name or number must resolve to a
    // device.
    const std::optional<int> device =
        o.device.empty() ? std::optional<int>(MIDI_MAPPER_DEVICE) : ParseDevice(o.device);
    if (!device) {
        std::fprintf(stderr, "cantorix-cli record: no MIDI output device '%s'\n", o.device.c_str());
        return EXIT_FAILED;
    }
    CliTransport transport;
    CMidiOutWnd output;
    transport.out = &output;
    const EngineResult opened = output.Create(&transport, *device);
    ReportEngineError(opened);
    if (!opened.Ok())
        return EXIT_FAILED;
    // A failure here is only reported. What decides whether to go on is whether any input device
    // opened at all.
    ReportEngineError(input.Create(output.GetSafeHwnd(), output.GetDeviceHandle()));
    input.SetThruChannel(recordTrack->GetChannel());
    if (input.GetOpenDeviceCount() == 0) {
        std::fprintf(stderr, "cantorix-cli record: no MIDI input device can be opened\n");
        return EXIT_FAILED;
    }

    // Playback starts before recording. The measure passed on is 1-based: with 1920-tick measures,
    // a start of 1920 gives measure 2.
    if (!song.Play(&output, PlayRequest{.start = *start, .metronome = true, .recording = true}))
        return EXIT_FAILED;
    const WORD measure = WORD(*start / MeasureTicks(ts.numerator, ts.denominator) + 1);
    const EngineResult started = song.StartRecording(&input, measure, *start);
    ReportEngineError(started);
    if (!started.Ok()) {
        // Playback is already running at this point, so it is stopped before the command gives up.
        song.Stop(&output, &input);
        return EXIT_FAILED;
    }
    std::printf("Recording from %s into track %ld from %u input(s); Ctrl-C stops.\n",
                PositionText(*start, ts).c_str(), o.track, input.GetOpenDeviceCount());
    std::fflush(stdout);

    // The elapsed time is computed as an unsigned DWORD difference, so it stays correct across a
    // GetTickCount wraparound.
    const DWORD began = GetTickCount();
    // Seconds are rounded to milliseconds: 1.5 gives 1500. A value of 0 gives 0, which means there
    // is no limit.
    const DWORD limitMs = DWORD(o.seconds * 1000.0 + 0.5);
    // Recording ends on a stop signal, at the end of the transport, or when the limit is reached.
    while (!StopSignal() && !transport.ended) {
        if (limitMs && GetTickCount() - began >= limitMs)
            break;
        WaitAndDispatchMessages(10);
    }
    // This count is taken before Stop, so the printed difference is what stopping and the dispatch
    // that follows added to the track.
    const DWORD before = recordTrack->GetEventCount();
    song.Stop(&output, &input);
    // Messages posted while stopping are handled before the song is written.
    DispatchPostedMessages();

    CMidiFile file;
    const EngineResult written = file.Write(song, o.outPath);
    ReportEngineError(written, o.outPath);
    if (!written.Ok())
        return EXIT_FAILED;
    const DWORD after = recordTrack->GetEventCount();
    std::printf("Track %ld holds %u events (%+ld); saved %s\n", o.track, after,
                long(after) - long(before), o.outPath.c_str());
    // The take is saved even when the output went away on the way (its error was printed).
    return output.GetDeviceError() ? EXIT_FAILED : EXIT_OK;
}

// The command's name, its usage line, its help text and the function that runs it.
constexpr CliCommand kRecordCommands[] = {
    {"record",
     "OUT.mid [--song IN.mid] [--from M[:B[:C]]] [--seconds S] [--track N] [--device N|NAME]",
     "record every MIDI input into a track while the song plays; save", &Record},
};

} // namespace

std::span<const CliCommand> RecordCommands() {
    return kRecordCommands;
}
