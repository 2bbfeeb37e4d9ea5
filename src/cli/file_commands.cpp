// info, dump and convert: load a Standard MIDI File as the program does, show it, save it.
#include "cli/commands.h"
#include "midifile/midi_file.h"
#include "platform/engine_error.h"
#include "song/gm_instruments.h"
#include "song/song.h"

#include <cstdio>
#include <memory>
#include <string>

// Whatever the reporter prints for a failed read is printed before nullptr is returned. On success
// the path is recorded and the changed flag cleared, so the loaded song counts as unmodified.
std::unique_ptr<CSong> LoadSongFile(const std::string& path) {
    auto song = std::make_unique<CSong>();
    song->InitNew();
    CMidiFile file;
    const EngineResult read = file.Read(*song, path);
    ReportEngineError(read, path);
    if (!read.Ok())
        return nullptr;
    song->SetPathName(path);
    song->SetChanged(FALSE);
    return song;
}

namespace {

// Exactly the plain arguments that `names` names, no options.
int CheckPlainArguments(const std::vector<std::string>& args,
                        const std::vector<std::string>& names) {
    // An argument beyond the named ones, or one that starts with '-' and is longer than one
    // character, is a bad argument. A lone "-" counts as plain. Otherwise the first missing name
    // is reported: names {"IN", "OUT"} with args {"a.mid"} give "missing OUT".
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i >= names.size() || (args[i].size() > 1 && args[i][0] == '-'))
            return BadArgument(args[i]);
    }
    if (args.size() < names.size())
        return MissingArgument(names[args.size()]);
    return EXIT_OK;
}

std::string ChannelText(BYTE channel) {
    // Any value outside 1 to 16 is shown as "*".
    return channel >= 1 && channel <= 16 ? std::to_string(channel) : std::string("*");
}

// Quotes are escaped, and bytes outside printable ASCII are written as \xHH.
std::string EscapeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c > 0x7E) {
            // Five bytes hold the four characters of "\xHH" and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// A kept event's line of the dump, after its time: "meta TT" with the text in quotes for the
// text types (01-0F) and the bytes in hex for the others; "sysex F0" or "sysex F7" with the
// bytes in hex.
void PrintKept(const CMidiEvent& e) {
    // Text meta types print as escaped text and return early. Other meta types, and SysEx after
    // its status, fall through to the bytes in hex.
    const auto bytes = e.GetBytes();
    if (e.IsMeta()) {
        std::printf(" meta %02x", unsigned(e.GetMetaType()));
        if (e.GetMetaType() >= 0x01 && e.GetMetaType() <= 0x0F) {
            std::printf(" \"%s\"", EscapeName(std::string(bytes.begin(), bytes.end())).c_str());
            return;
        }
    } else {
        std::printf(" sysex %02x", unsigned(e.GetStatus()));
    }
    for (BYTE b : bytes)
        std::printf(" %02x", unsigned(b));
}

void PrintEvent(const CMidiEvent& e) {
    std::printf("  %lu", static_cast<unsigned long>(e.GetTime()));
    if (e.HasBytes()) {
        PrintKept(e);
    } else {
        // An event without kept bytes is a short message: its status, then the 0, 1 or 2 data
        // bytes that DataByteCount gives for that status.
        std::printf(" %02x", unsigned(e.GetStatus()));
        const BYTE count = DataByteCount(e.GetStatus());
        if (count >= 1)
            std::printf(" %02x", unsigned(e.GetData1()));
        if (count == 2)
            std::printf(" %02x", unsigned(e.GetData2()));
    }
    std::putchar('\n');
}

int Info(const std::vector<std::string>& args) {
    if (int status = CheckPlainArguments(args, {"FILE"}))
        return status;
    auto song = LoadSongFile(args[0]);
    if (!song)
        return EXIT_FAILED;
    const TimeSignature& ts = song->GetTimeSignature();
    const DWORD end = song->GetTrackList().GetEndTime();
    // The length runs to the last tick, not past it. An empty song, whose end time is 0, gets
    // length 0 instead of wrapping around to the largest DWORD.
    const DWORD lastTick = end ? end - 1 : 0;
    // The length follows the tempo map; without one a tick lasts denominator × 60000 /
    // (960 × tempo) milliseconds.
    const CTempoMap tempoMap = song->GetTempoMap();
    const double seconds = double(tempoMap.TickToNanoseconds(lastTick)) / 1e9;
    const WORD used = song->GetUsedTrackCount();
    std::printf("File:           %s\n", args[0].c_str());
    std::printf("Tempo:          %u bpm\n", unsigned(song->GetTempo()));
    // The first change is the starting tempo, so only the ones after it are counted as changes.
    if (tempoMap.GetChanges().size() > 1)
        std::printf("Tempo changes:  %zu\n", tempoMap.GetChanges().size() - 1);
    std::printf("Time signature: %u/%u\n", unsigned(ts.numerator), unsigned(ts.denominator));
    std::printf("Measures:       %lu\n", static_cast<unsigned long>(song->GetMeasureCount()));
    std::printf("Length:         %.3f s\n", seconds);
    std::printf("Tracks:         %u\n", unsigned(used));
    for (WORD n = 1; n <= used; ++n) {
        const CTrack* t = song->GetTrack(n);
        // An instrument with no name is shown as "?".
        const char* instrument = GmInstrumentName(t->GetInstrument());
        std::printf("  %2u  \"%s\"  channel %s  %s  %lu events\n", unsigned(n),
                    EscapeName(t->GetName()).c_str(), ChannelText(t->GetChannel()).c_str(),
                    instrument ? instrument : "?",
                    static_cast<unsigned long>(t->GetMessageCount()));
    }
    return EXIT_OK;
}

int Dump(const std::vector<std::string>& args) {
    if (int status = CheckPlainArguments(args, {"FILE"}))
        return status;
    auto song = LoadSongFile(args[0]);
    if (!song)
        return EXIT_FAILED;
    const TimeSignature& ts = song->GetTimeSignature();
    std::printf("tempo %u\n", unsigned(song->GetTempo()));
    std::printf("timesig %u/%u\n", unsigned(ts.numerator), unsigned(ts.denominator));
    // The conductor's kept events (tempo map, meter changes, markers...), when the file had one.
    const CEventList& conductor = song->GetConductor();
    // The conductor section appears only when the file left kept events there.
    if (!conductor.IsEmpty()) {
        std::printf("conductor events %lu\n", static_cast<unsigned long>(conductor.GetCount()));
        for (const CMidiEvent& e : conductor)
            PrintEvent(e);
    }
    const WORD used = song->GetUsedTrackCount();
    for (WORD n = 1; n <= used; ++n) {
        const CTrack* t = song->GetTrack(n);
        std::printf("track %u name \"%s\" channel %s instrument %u play %d record %d events %lu\n",
                    unsigned(n), EscapeName(t->GetName()).c_str(),
                    ChannelText(t->GetChannel()).c_str(), unsigned(t->GetInstrument()),
                    t->GetPlay() ? 1 : 0, t->GetRecord() ? 1 : 0,
                    static_cast<unsigned long>(t->GetMessageCount()));
        // Events print in the list's own order, one line each through PrintEvent.
        for (const CMidiEvent& e : t->GetEventList())
            PrintEvent(e);
    }
    return EXIT_OK;
}

int Convert(const std::vector<std::string>& args) {
    if (int status = CheckPlainArguments(args, {"IN", "OUT"}))
        return status;
    auto song = LoadSongFile(args[0]);
    if (!song)
        return EXIT_FAILED;
    CMidiFile file;
    // The write error is reported against the OUT path, and the status follows the write alone.
    const EngineResult written = file.Write(*song, args[1]);
    ReportEngineError(written, args[1]);
    return written.Ok() ? EXIT_OK : EXIT_FAILED;
}

// The order here is the order PrintUsage lists the commands in.
constexpr CliCommand kCommands[] = {
    {"info", "FILE", "summary of a MIDI file: tempo, time signature, length, tracks", Info},
    {"dump", "FILE", "the song as loaded, one event a line (kept meta and SysEx events too)", Dump},
    {"convert", "IN OUT", "read IN and save it as the program saves (format 1, 240 ticks)",
     Convert},
};

} // namespace

std::span<const CliCommand> FileCommands() {
    return kCommands;
}
