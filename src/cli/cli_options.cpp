/*
 * Turns what a user types into song values. A MEASURE[:BEAT[:CLOCK]] position is checked against
 * the song's time signature and converted to a tick. Device text becomes an output number from a
 * plain number, -1 or "mapper", an exact product name, or a case-insensitive part of exactly one
 * name; the device list is queried again on every call. A metronome click is a note-on and
 * note-off on channel 10, both due at the beat's time.
 */
#include "cli/cli_options.h"

#include "cli/commands.h"

#include "playback/midi_out_wnd.h"
#include "song/musical_time.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

std::optional<DWORD> ParsePosition(const std::string& text, const TimeSignature& ts) {
    unsigned long parts[3] = {1, 1, 0};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = text.find(':', pos);
        const std::string part = text.substr(pos, end == std::string::npos ? end : end - pos);
        // Nine digits always fit in unsigned long, so stoul cannot overflow. Empty parts fail
        // AllDigits, which rejects "5:" and "::".
        if (part.size() > 9 || !AllDigits(part))
            return std::nullopt;
        parts[i] = std::stoul(part);
        if (end == std::string::npos)
            break;
        // A colon after the third part would begin a fourth part, so the text is rejected.
        if (i == 2)
            return std::nullopt;
        pos = end + 1;
    }
    const DWORD measureTicks = MeasureTicks(ts.numerator, ts.denominator);
    const DWORD beatTicks = BeatTicks(ts.numerator, ts.denominator);
    // In 4/4, "3:2:10" passes if 10 is under a beat's ticks. The last test keeps the measure's
    // start plus one whole measure within 32 bits. A zero measureTicks is rejected before it is
    // used as a divisor.
    if (parts[0] < 1 || parts[1] < 1 || parts[1] > ts.numerator || parts[2] >= beatTicks ||
        measureTicks == 0 || (parts[0] - 1) > 0xFFFFFFFFul / measureTicks - 1)
        return std::nullopt;
    return PositionTicks(DWORD(parts[0]), DWORD(parts[1]), DWORD(parts[2]), ts.numerator,
                         ts.denominator);
}

std::string OutputName(UINT dev) {
    MIDIOUTCAPS caps{};
    if (midiOutGetDevCaps(dev, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return "?";
    // Ensures the name is terminated even if the driver filled the whole buffer.
    caps.szPname[MAXPNAMELEN - 1] = 0;
    return caps.szPname;
}

std::optional<int> ParseDevice(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    if (text == "-1" || Lower(text) == "mapper")
        return MIDI_MAPPER_DEVICE;
    // More than six digits fails before stoul. Numbers not below the device count fail too.
    if (AllDigits(text)) {
        if (text.size() > 6)
            return std::nullopt;
        const unsigned long n = std::stoul(text);
        if (n >= midiOutGetNumDevs())
            return std::nullopt;
        return int(n);
    }
    // Exact names win first, so a device whose name is part of another device's name can still be
    // chosen.
    const UINT count = midiOutGetNumDevs();
    for (UINT d = 0; d < count; ++d) {
        if (OutputName(d) == text)
            return int(d);
    }
    // A case-insensitive substring match; a second match makes the text ambiguous and nothing is
    // returned.
    std::optional<int> found;
    for (UINT d = 0; d < count; ++d) {
        if (Lower(OutputName(d)).find(Lower(text)) != std::string::npos) {
            if (found)
                return std::nullopt; // ambiguous
            found = int(d);
        }
    }
    return found;
}

void SendMetronomeClick(HMIDIOUT hmo, bool downbeat, std::int64_t dueNs) {
    if (!hmo)
        return;
    const MetronomeClick click = MetronomeClickFor(downbeat);
    // 0x99 and 0x89 are note-on and note-off on channel 10. Both carry the same due time, so the
    // click is as short as the output allows.
    midiOutShortMsgAt(hmo, MakeShortMsg(0x99, click.note, click.velocity), dueNs);
    midiOutShortMsgAt(hmo, MakeShortMsg(0x89, click.note, 0), dueNs);
}
