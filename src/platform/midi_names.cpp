/*
 * Text helpers for the MIDI back ends. They copy names into fixed C buffers without splitting
 * UTF-8 characters, make a list of device names unique within the MAXPNAMELEN limit, recognise the
 * program's own ports by client name, and supply the midi*GetErrorText messages. CopyDeviceName is
 * the common primitive: the uniqueness pass and the error texts both go through it, so every
 * result fits its buffer with a terminating zero.
 */
#include "platform/midi_backend.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

// A size of 0 writes nothing. Otherwise at most size - 1 bytes are copied, then a zero. Example:
// "Café" is 5 bytes. With size 5, n is 4, but name[4] is the second byte of é, so n backs up to 3
// and the result is "Caf".
void CopyDeviceName(const std::string& name, char* out, std::size_t size) {
    if (size == 0)
        return;
    std::size_t n = std::min(name.size(), size - 1);
    // Do not cut a UTF-8 sequence in half: back up to the start of the character.
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

// Each name is first cut to fit MAXPNAMELEN. On a collision the suffixes " (2)", " (3)" and so on
// are tried, with the base cut shorter so the suffix still fits. ["Synth", "Synth", "Synth"]
// becomes "Synth", "Synth (2)", "Synth (3)". Comparison is on the cut names, so long names that
// agree up to the limit also get suffixes.
void MakeDeviceNamesUnique(std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (std::string& name : names) {
        char buf[MAXPNAMELEN];
        CopyDeviceName(name, buf, MAXPNAMELEN);
        std::string unique = buf;
        for (int n = 2; seen.count(unique); ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            CopyDeviceName(name, buf, MAXPNAMELEN - suffix.size());
            unique = std::string(buf) + suffix;
        }
        seen.insert(unique);
        name = unique;
    }
}

// Matches the client name followed directly by ':', or by '-', one or more digits, then ':'. With
// client "X", "X:in" and "X-12:in" match, while "X-:in", "X-12" and "X2:in" do not.
bool IsOwnPortName(const std::string& name, const std::string& clientName) {
    if (name.compare(0, clientName.size(), clientName) != 0)
        return false;
    std::size_t i = clientName.size();
    if (i < name.size() && name[i] == ':')
        return true;
    if (i < name.size() && name[i] == '-') {
        std::size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))
            ++j;
        return j > i + 1 && j < name.size() && name[j] == ':';
    }
    return false;
}

// A null or empty buffer gives MMSYSERR_INVALPARAM. Any other code, including an unknown one, gets
// a text and MMSYSERR_NOERROR. Texts too long for the buffer are cut at a character boundary.
UINT MidiErrorText(UINT err, char* text, UINT size) {
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    const char* msg;
    switch (err) {
    case MMSYSERR_NOERROR:
        msg = "The command was carried out.";
        break;
    case MMSYSERR_ERROR:
        msg = "An error occurred in the MIDI device.";
        break;
    case MMSYSERR_BADDEVICEID:
        msg = "The MIDI device number is out of range.";
        break;
    case MMSYSERR_NOTENABLED:
        msg = "The MIDI device is not enabled.";
        break;
    case MMSYSERR_ALLOCATED:
        msg = "The MIDI device is already in use. Wait until it is free, then try again.";
        break;
    case MMSYSERR_INVALHANDLE:
        msg = "The MIDI device handle is not valid; the device may have been closed.";
        break;
    case MMSYSERR_NODRIVER:
        msg = "The MIDI system for this device (ALSA sequencer, JACK or the synthesizer) is "
              "not available.";
        break;
    case MMSYSERR_NOMEM:
        msg = "There is not enough memory to use the MIDI device.";
        break;
    case MMSYSERR_NOTSUPPORTED:
        msg = "The MIDI device does not support this function.";
        break;
    case MMSYSERR_INVALFLAG:
        msg = "An invalid flag was passed to the MIDI device.";
        break;
    case MMSYSERR_INVALPARAM:
        msg = "An invalid parameter was passed to the MIDI device.";
        break;
    case MIDIERR_STILLPLAYING:
        msg = "The MIDI device is still playing.";
        break;
    case MIDIERR_NOTREADY:
        msg = "The MIDI device is busy. Wait until it is free, then try again.";
        break;
    case MIDIERR_NODEVICE:
        msg = "The MIDI port is no longer there. It may have been unplugged, or the program "
              "that offered it has ended.";
        break;
    default:
        msg = "An unknown MIDI error occurred.";
        break;
    }
    CopyDeviceName(msg, text, size);
    return MMSYSERR_NOERROR;
}
