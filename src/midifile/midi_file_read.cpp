// The reader: a plain Standard MIDI File, or one inside a RIFF "RMID" form, into a fresh song.
#include "midifile/midi_file.h"

#include "platform/report.h"
#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kCannotOpen = "Failed to open file.";
constexpr const char* kCannotRead = "Cannot read file.";
constexpr const char* kShortRead = "Can't read from file.";
constexpr const char* kTimeBased = "Time-based MIDI files cannot be read.";
constexpr const char* kTooManyTracks = "This file contains more tracks than can be loaded at one "
                                       "time.  Excess tracks will be ignored.";

// Free memory demanded before each track chunk, so a nearly full machine stops early.
constexpr std::size_t kMemoryProbeBytes = 200000;

constexpr BYTE kMetaName = 0x03;
constexpr BYTE kMetaTempo = 0x51;
constexpr BYTE kMetaTimeSignature = 0x58;

DWORD BigEndian(const BYTE* p, int n) {
    DWORD v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool HasMemoryFor(std::size_t bytes) {
    std::unique_ptr<char[]> probe(new (std::nothrow) char[bytes]);
    return probe != nullptr;
}

} // namespace

BOOL CMidiFile::Read(CSong& song, const std::string& path) {
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!h) {
        ReportError(kCannotOpen, MB_ICONHAND);
        return FALSE;
    }
    return ReadOpened(song, h);
}

BOOL CMidiFile::ReadMemory(CSong& song, const void* data, std::size_t size) {
    HMMIO h = mmioOpenMemory(data, size);
    if (!h) {
        ReportOutOfMemory();
        return FALSE;
    }
    return ReadOpened(song, h);
}

BOOL CMidiFile::ReadOpened(CSong& song, HMMIO h) {
    m_hmmio = h;
    m_pReadSong = &song;
    // Running status belongs to one file; it never leaks into the next one.
    m_readStatus = 0;
    BOOL result = FALSE;
    try {
        result = ReadHeaderAndChunks(song);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        result = FALSE;
    }
    mmioClose(h);
    m_hmmio = nullptr;
    m_pReadSong = nullptr;
    return result;
}

bool CMidiFile::Fail(const char* text) {
    ReportError(text, MB_ICONHAND);
    return false;
}

bool CMidiFile::ReadBytes(void* p, long n) {
    if (mmioRead(m_hmmio, p, n) != n)
        return Fail(kShortRead);
    m_cbRead += std::uint64_t(n);
    return true;
}

bool CMidiFile::ReadByte(BYTE& b) {
    return ReadBytes(&b, 1);
}

// At most four bytes, as the standard allows; a longer number is a broken file.
bool CMidiFile::ReadVarLen(DWORD& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE b;
        if (!ReadByte(b))
            return false;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return Fail(kCannotRead);
}

// Skips n bytes of the file. A skip past the end of the file is a truncated file.
bool CMidiFile::Skip(DWORD n) {
    if (n == 0)
        return true;
    if (mmioSeek(m_hmmio, std::int64_t(n), SEEK_CUR) < 0)
        return Fail(kShortRead);
    m_cbRead += n;
    return true;
}

BOOL CMidiFile::ReadHeaderAndChunks(CSong& song) {
    static constexpr BYTE kMThd[4] = {'M', 'T', 'h', 'd'};
    BYTE id[4];

    MMCKINFO riff;
    riff.fccType = mmioFOURCC('R', 'M', 'I', 'D');
    if (mmioDescend(m_hmmio, &riff, nullptr, MMIO_FINDRIFF) == 0) {
        // The header may start the form body, or (as most RMID files have it) sit inside
        // the form's "data" chunk.
        if (!ReadBytes(id, 4))
            return FALSE;
        if (std::memcmp(id, kMThd, 4) != 0) {
            MMCKINFO data;
            data.ckid = mmioFOURCC('d', 'a', 't', 'a');
            if (mmioSeek(m_hmmio, std::int64_t(riff.dwDataOffset) + 4, SEEK_SET) < 0 ||
                mmioDescend(m_hmmio, &data, &riff, MMIO_FINDCHUNK) != 0)
                return Fail(kCannotRead);
            if (!ReadBytes(id, 4))
                return FALSE;
        }
    } else {
        if (mmioSeek(m_hmmio, 0, SEEK_SET) < 0)
            return Fail(kCannotRead);
        if (!ReadBytes(id, 4))
            return FALSE;
    }
    if (std::memcmp(id, kMThd, 4) != 0)
        return Fail(kCannotRead);

    BYTE header[10];
    if (!ReadBytes(header, 10))
        return FALSE;
    const DWORD headerLength = BigEndian(header, 4);
    const WORD chunkCount = WORD(BigEndian(header + 6, 2));
    const WORD division = WORD(BigEndian(header + 8, 2));
    if (headerLength < 6)
        return Fail(kCannotRead);
    if (division & 0x8000) {
        m_divisionKind = 2;
        m_framesPerSecond = WORD(-static_cast<signed char>(division >> 8));
        m_ticksPerFrame = division & 0xFF;
        return Fail(kTimeBased);
    }
    if (division == 0)
        return Fail(kCannotRead);
    m_divisionKind = 1;
    m_ticksPerQuarter = division;
    // A longer header carries fields this reader does not know; the chunks follow it.
    if (!Skip(headerLength - 6))
        return FALSE;

    m_bTempoRead = FALSE;
    m_timeSignatures.clear();
    m_songEnd = 0;
    m_bFirstHasEvents = FALSE;
    m_bInFirstChunk = TRUE;
    m_pReadSong = &song;
    for (DWORD i = 1; i <= chunkCount; ++i) {
        if (!HasMemoryFor(kMemoryProbeBytes)) {
            ReportOutOfMemory();
            return Fail(kCannotRead);
        }
        switch (ReadTrackChunk(WORD(i))) {
        case ChunkResult::Failed:
            return FALSE;
        case ChunkResult::TrackLimit:
            ReportError(kTooManyTracks, MB_ICONHAND);
            TakeTimeSignature();
            return TRUE;
        case ChunkResult::Ok:
            break;
        }
        m_bInFirstChunk = FALSE;
    }
    TakeTimeSignature();
    return TRUE;
}

// The song has one time signature: the file's that holds over the longest stretch of the
// file, from its tick to the next change, the last one to the end of the longest track; the
// earliest wins a tie. A short pickup measure in another meter so does not set the grid.
void CMidiFile::TakeTimeSignature() {
    std::stable_sort(
        m_timeSignatures.begin(), m_timeSignatures.end(),
        [](const FileTimeSignature& a, const FileTimeSignature& b) { return a.time < b.time; });
    const FileTimeSignature* chosen = nullptr;
    DWORD longest = 0;
    for (std::size_t i = 0; i < m_timeSignatures.size(); ++i) {
        const FileTimeSignature& ts = m_timeSignatures[i];
        const DWORD until = i + 1 < m_timeSignatures.size() ? m_timeSignatures[i + 1].time
                                                            : std::max(m_songEnd, ts.time);
        const DWORD span = until - ts.time;
        if (!chosen || span > longest) {
            chosen = &ts;
            longest = span;
        }
    }
    // Outside what the song can hold (numerators 1-16, denominators 1 to 64) the grid stays 4/4.
    if (chosen && chosen->numerator >= 1 && chosen->numerator <= 16 && chosen->power <= 6)
        m_pReadSong->SetTimeSignature(chosen->numerator, WORD(1u << chosen->power));
    m_timeSignatures.clear();
}

CMidiFile::ChunkResult CMidiFile::ReadTrackChunk(WORD index) {
    WORD t = index;
    if (index > 1 && !m_bFirstHasEvents)
        t = index - 1;
    CTrack* track = t <= MAX_TRACKS ? m_pReadSong->GetTrack(t) : nullptr;
    if (!track)
        return ChunkResult::TrackLimit;

    m_chunkChannel = NO_CHANNEL;
    m_bChannelConflict = FALSE;
    m_bProgramSeen = FALSE;

    // Chunks of other types are not tracks (nor counted in the header): they are skipped.
    BYTE head[8];
    for (;;) {
        if (!ReadBytes(head, 8))
            return ChunkResult::Failed;
        if (std::memcmp(head, "MTrk", 4) == 0)
            break;
        if (!Skip(BigEndian(head + 4, 4)))
            return ChunkResult::Failed;
    }
    const DWORD length = BigEndian(head + 4, 4);
    m_chunkLength = length;
    m_cbRead = 0;
    m_songTime = 0;
    m_fileTime = 0;
    // Every pass consumes at least two bytes or fails, so a false length cannot hang here.
    while (m_cbRead < length) {
        DWORD delta;
        if (!ReadVarLen(delta))
            return ChunkResult::Failed;
        m_fileTime += delta;
        const std::uint64_t songTime = m_fileTime * 240 / m_ticksPerQuarter;
        if (songTime > MAX_FILE_SONG_TIME) {
            Fail(kCannotRead);
            return ChunkResult::Failed;
        }
        m_songTime = DWORD(songTime);
        BYTE b;
        if (!ReadByte(b))
            return ChunkResult::Failed;
        bool ok = true;
        if (b == 0xF0 || b == 0xF7) {
            DWORD len;
            ok = ReadVarLen(len) && Skip(len);
        } else if (b == 0xFF) {
            ok = ReadMeta(*track);
        } else {
            ok = ReadEvent(*track, b);
        }
        if (!ok)
            return ChunkResult::Failed;
    }

    m_songEnd = std::max(m_songEnd, m_songTime);
    track->SetPlay();
    track->SetChannel(m_bChannelConflict ? NO_CHANNEL : m_chunkChannel, TRUE);
    if (m_bChannelConflict)
        track->SetInstrument(0);
    return ChunkResult::Ok;
}

bool CMidiFile::ReadEvent(CTrack& track, BYTE first) {
    BYTE status;
    BYTE data[2] = {0, 0};
    int count;
    int have = 0;
    if (first < 0x80) {
        // Running status: the byte is the first data byte. Without a status seen in this
        // file, or under a status that takes no data, the byte cannot be placed.
        status = m_readStatus;
        count = DataByteCount(status);
        if (status == 0 || count == 0)
            return Fail(kCannotRead);
        data[0] = first;
        have = 1;
    } else {
        status = first;
        count = DataByteCount(status);
    }
    // Data bytes are taken by the status's count. A byte with the high bit set in a data place
    // is a value out of range (some writers store velocities above 127): it is clamped to 127.
    // Only where the chunk has already ended is such a byte the next event's status, and the
    // message cut off.
    for (; have < count; ++have) {
        if (!ReadByte(data[have]))
            return false;
        if (data[have] & 0x80) {
            if (m_cbRead > m_chunkLength)
                return Fail(kCannotRead);
            data[have] = 0x7F;
        }
    }
    if (first >= 0x80)
        m_readStatus = status;

    const WORD t = track.GetNumber();
    track.GetEventList().AddTail(CMidiEvent(m_songTime, status, data[0], data[1], BYTE(t)));

    if ((status & 0xF0) == 0xC0) {
        if (!m_bProgramSeen) {
            track.SetInstrument(WORD(data[0] + 1));
            m_bProgramSeen = TRUE;
        } else {
            track.SetInstrument(0);
        }
    }
    if (IsChannelStatus(status)) {
        const BYTE c = BYTE((status & 0x0F) + 1);
        if (m_chunkChannel != NO_CHANNEL && m_chunkChannel != c)
            m_bChannelConflict = TRUE;
        m_chunkChannel = c;
    }
    if (t == 1 && m_bInFirstChunk)
        m_bFirstHasEvents = TRUE;
    return true;
}

bool CMidiFile::ReadMeta(CTrack& track) {
    BYTE type;
    DWORD length;
    if (!ReadByte(type) || !ReadVarLen(length))
        return false;
    if (type == kMetaName) {
        // The length is a claim; only a bounded prefix is read, the rest skipped.
        const DWORD keep = std::min(length, MAX_TRACK_NAME_BYTES);
        char text[MAX_TRACK_NAME_BYTES];
        if (!ReadBytes(text, long(keep)) || !Skip(length - keep))
            return false;
        // The name ends at its first zero byte, as a C string would.
        track.SetName(std::string(text, strnlen(text, keep)));
        return true;
    }
    if (type == kMetaTempo && !m_bTempoRead && length >= 3) {
        BYTE v[3];
        if (!ReadBytes(v, 3) || !Skip(length - 3))
            return false;
        const DWORD microseconds = BigEndian(v, 3);
        if (microseconds == 0)
            return Fail(kCannotRead);
        m_bTempoRead = TRUE;
        m_pReadSong->SetTempo(WORD(std::min<DWORD>(60000000 / microseconds, MAX_TEMPO)));
        return true;
    }
    if (type == kMetaTimeSignature && length >= 2) {
        BYTE v[2];
        if (!ReadBytes(v, 2) || !Skip(length - 2))
            return false;
        m_timeSignatures.push_back({m_songTime, v[0], v[1]});
        return true;
    }
    return Skip(length);
}
