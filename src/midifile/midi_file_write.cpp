// The writer: a song as a format 1 Standard MIDI File with a conductor chunk.
#include "midifile/midi_file.h"

#include "song/song.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The largest delta one standard variable-length number holds.
constexpr DWORD kMaxDelta = 0x0FFFFFFF;

using Bytes = std::vector<BYTE>;

void PutVarLen(Bytes& out, DWORD value) {
    BYTE buf[5];
    const int n = EncodeVarLen(value, buf);
    out.insert(out.end(), buf, buf + n);
}

void PutBE32(Bytes& out, DWORD v) {
    out.push_back(BYTE(v >> 24));
    out.push_back(BYTE(v >> 16));
    out.push_back(BYTE(v >> 8));
    out.push_back(BYTE(v));
}

void PutEndOfTrack(Bytes& out) {
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
}

BYTE DenominatorPower(WORD denominator) {
    BYTE d = 0;
    while (d < 15 && (WORD(1) << (d + 1)) <= denominator)
        ++d;
    return denominator ? d : 2;
}

// Whether the song keeps meta events of this type from its file (tempo events only when
// they hold a tempo), in any list.
bool HasKeptMeta(const CSong& song, BYTE type) {
    bool found = false;
    song.ForEachEventList([&](const CEventList& list) {
        found = found || list.AnyOf([type](const CMidiEvent& e) {
            return e.IsMeta(type) && (type != META_TEMPO || TempoEventMicroseconds(e));
        });
    });
    return found;
}

// A meta or system-exclusive event as a file holds it, after its delta time.
void PutKept(Bytes& out, const CMidiEvent& e) {
    const auto bytes = e.GetBytes();
    out.push_back(e.GetStatus());
    if (e.IsMeta())
        out.push_back(e.GetMetaType());
    PutVarLen(out, DWORD(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Longer gaps than one variable-length number holds are bridged by empty text events, which
// every reader skips.
void PutDelta(Bytes& out, DWORD delta) {
    while (delta > kMaxDelta) {
        PutVarLen(out, kMaxDelta);
        out.insert(out.end(), {0xFF, 0x01, 0x00});
        delta -= kMaxDelta;
    }
    PutVarLen(out, delta);
}

// End of track never stands among the events: it would cut the chunk short for other readers.
bool IsWritableKept(const CMidiEvent& e) {
    return !e.IsMeta(META_END_OF_TRACK);
}

// The song's tempo and meter at tick 0, unless the song keeps tempo (time-signature) events
// of its own, which then go back as they were; then the conductor's kept events.
void BuildConductor(const CSong& song, Bytes& out) {
    const TimeSignature& ts = song.GetTimeSignature();
    if (!HasKeptMeta(song, META_TEMPO)) {
        const DWORD us = BeatsPerMinuteToMicroseconds(song.GetTempo(), ts.denominator);
        out.insert(out.end(), {0x00, 0xFF, 0x51, 0x03, BYTE(us >> 16), BYTE(us >> 8), BYTE(us)});
    }
    if (!HasKeptMeta(song, META_TIME_SIGNATURE)) {
        out.insert(out.end(), {0x00, 0xFF, 0x58, 0x04, BYTE(ts.numerator),
                               DenominatorPower(ts.denominator), 0x18, 0x08});
    }
    DWORD previous = 0;
    for (const CMidiEvent& e : song.GetConductor()) {
        if (!e.HasBytes() || !IsWritableKept(e))
            continue;
        PutDelta(out, e.GetTime() >= previous ? e.GetTime() - previous : 0);
        previous = std::max(previous, e.GetTime());
        PutKept(out, e);
    }
    PutEndOfTrack(out);
}

// Statuses that would be read back as system-exclusive or meta events cannot be written as
// plain messages without breaking the file, and the undefined system statuses (F4, F5, F9,
// FD) make other readers refuse the whole file: such events are left out.
bool IsWritable(BYTE status) {
    switch (status) {
    case 0xF0:
    case 0xF4:
    case 0xF5:
    case 0xF7:
    case 0xF9:
    case 0xFD:
    case 0xFF:
        return false;
    default:
        return true;
    }
}

// A name event, after its delta time when `atStart` (delta 0).
void PutName(Bytes& out, const std::string& name, bool atStart = true) {
    if (atStart)
        out.push_back(0x00);
    out.insert(out.end(), {0xFF, 0x03});
    PutVarLen(out, DWORD(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void BuildTrack(const CTrack& track, Bytes& out) {
    // The name goes where the last name event kept from the file is (it came from there), or
    // first; earlier name events go back as they were. The file reads back with this name.
    const std::string name = track.GetName();
    const CMidiEvent* lastKeptName = nullptr;
    for (const CMidiEvent& e : track.GetEventList()) {
        if (e.IsMeta(META_TRACK_NAME))
            lastKeptName = &e;
    }
    if (name != " " && !lastKeptName)
        PutName(out, name);
    BYTE writeStatus = 0xFF;
    bool eventWritten = false;
    const BYTE channel = track.GetChannel();
    const bool hasChannel = channel >= 1 && channel <= 16;
    const WORD instrument = track.GetInstrument();
    // The program change at time 0 that stands for the instrument, kept wherever it sits
    // among the events of time 0.
    // With a channel, it is written for the track's channel and instrument; the song itself is
    // left as it is.
    const CMidiEvent* keptProgram = nullptr;
    if (instrument != 0) {
        const CMidiEvent* pc = nullptr;
        for (const CMidiEvent& e : track.GetEventList()) {
            if (!e.HasBytes() && e.IsSameKind(0xC0)) {
                pc = &e;
                break;
            }
        }
        if (pc && pc->GetTime() == 0) {
            keptProgram = pc;
        } else {
            if (hasChannel) {
                writeStatus = BYTE(0xC0 + channel - 1);
                out.insert(out.end(), {0x00, writeStatus, BYTE((instrument - 1) & 0x7F)});
            }
            eventWritten = true;
        }
    }

    DWORD previous = 0;
    for (const CMidiEvent& e : track.GetEventList()) {
        BYTE s = e.GetStatus();
        if (e.HasBytes()) {
            if (!IsWritableKept(e))
                continue;
        } else {
            if ((s & 0xF0) == 0xC0 && eventWritten && instrument != 0 && &e != keptProgram)
                continue;
            if (!IsWritable(s))
                continue;
        }
        eventWritten = true;
        const DWORD delta = e.GetTime() >= previous ? e.GetTime() - previous : 0;
        previous = std::max(previous, e.GetTime());
        if (delta > kMaxDelta)
            writeStatus = 0xFF; // the bridging text events end running status
        PutDelta(out, delta);
        if (e.HasBytes()) {
            // Meta and system-exclusive events end running status for some readers: the next
            // message is written with its status byte.
            if (&e != lastKeptName)
                PutKept(out, e);
            else if (name != " ")
                PutName(out, name, false);
            writeStatus = 0xFF;
            continue;
        }
        if (IsChannelStatus(s) && hasChannel)
            s = BYTE((s & 0xF0) + channel - 1);
        if (!(s == writeStatus && IsChannelStatus(s))) {
            out.push_back(s);
            writeStatus = s;
        }
        const BYTE count = DataByteCount(s);
        if (count >= 1)
            out.push_back(&e == keptProgram && hasChannel ? BYTE((instrument - 1) & 0x7F)
                                                          : BYTE(e.GetData1() & 0x7F));
        if (count == 2)
            out.push_back(e.GetData2() & 0x7F);
    }
    PutEndOfTrack(out);
}

} // namespace

int EncodeVarLen(DWORD value, BYTE* out) {
    BYTE tmp[5];
    int n = 0;
    do {
        tmp[n++] = BYTE(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = BYTE(tmp[n - 1 - i] | (i < n - 1 ? 0x80 : 0x00));
    return n;
}

EngineResult CMidiFile::Write(const CSong& song, const std::string& path) {
    return WriteTo(song, path, 1, song.GetUsedTrackCount(), 240);
}

EngineResult CMidiFile::WriteTo(const CSong& song, const std::string& path, WORD format,
                                WORD lastTrack, WORD division) {
    MMIOINFO info;
    HMMIO h = mmioOpen(path.c_str(), &info, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!h) {
        return {info.wErrorRet == MMIOERR_NOTREGULARFILE ? EngineError::FileNotRegular
                : info.wErrorRet == MMIOERR_BADLINK      ? EngineError::FileBadLink
                                                         : EngineError::FileCreate,
                mmioGetLastSystemError()};
    }
    m_hmmio = h;
    lastTrack = std::min<WORD>(lastTrack, MAX_TRACKS);
    bool ok = true;
    try {
        Bytes out;
        out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, BYTE(format >> 8), BYTE(format),
                               BYTE((lastTrack + 1) >> 8), BYTE(lastTrack + 1),
                               BYTE((division & 0x7FFF) >> 8), BYTE(division)});
        Bytes body;
        for (WORD i = 0; ok && i <= lastTrack; ++i) {
            body.clear();
            if (i == 0) {
                BuildConductor(song, body);
            } else if (CTrack* track = song.GetTrack(i)) {
                BuildTrack(*track, body);
            } else {
                PutEndOfTrack(body);
            }
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            PutBE32(out, DWORD(body.size()));
            out.insert(out.end(), body.begin(), body.end());
            // Hand the bytes over chunk by chunk so a large song is not held twice.
            ok = mmioWrite(h, out.data(), long(out.size())) == long(out.size());
            out.clear();
        }
    } catch (const std::bad_alloc&) {
        mmioClose(h, MMIO_DISCARD);
        m_hmmio = nullptr;
        return EngineError::OutOfMemory;
    }
    if (!ok) {
        // The reason is the failed write's, not the discarding close's.
        const int why = mmioGetLastSystemError();
        mmioClose(h, MMIO_DISCARD);
        m_hmmio = nullptr;
        return {EngineError::FileWrite, why};
    }
    m_hmmio = nullptr;
    if (const UINT closed = mmioClose(h); closed != 0) {
        return {closed == MMIOERR_NOTREGULARFILE ? EngineError::FileNotRegular
                                                 : EngineError::FileWrite,
                mmioGetLastSystemError()};
    }
    return {};
}
