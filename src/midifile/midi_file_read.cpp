// The reader: a plain Standard MIDI File, or one inside a RIFF "RMID" form, into a fresh song.
#include "midifile/midi_file.h"

#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace {

// The tempo of a file without tempo events: 120 quarter notes a minute.
constexpr DWORD kDefaultMicroseconds = 500000;

// Free memory demanded before each track chunk, so a nearly full machine stops early.
constexpr std::size_t kMemoryProbeBytes = 200000;

DWORD BigEndian(const BYTE* p, int n) {
    DWORD v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A meta or system-exclusive event that the window loop may take as it stands: its meta type,
// its bytes, and where the next event starts (nullptr: left to the careful path).
struct KeptEvent {
    const BYTE* next = nullptr;
    BYTE type = 0;
    const BYTE* bytes = nullptr;
    DWORD length = 0;
};

// The event at p (its status byte), when it lies whole before `end`. The events the song reads
// (End of Track, name, tempo, meter) and anything else go the careful way.
KeptEvent TakeKeptEvent(const BYTE* p, const BYTE* end) {
    KeptEvent k;
    const BYTE status = *p++;
    if (status == STATUS_META) {
        if (p == end)
            return {};
        k.type = *p++;
        if (k.type == META_END_OF_TRACK || k.type == META_TRACK_NAME || k.type == META_TEMPO ||
            k.type == META_TIME_SIGNATURE)
            return {};
    } else if (status != 0xF0 && status != 0xF7) {
        return {};
    }
    for (int i = 0;; ++i) {
        if (i == 4 || p == end)
            return {}; // a fifth byte fails the file on the careful path
        const BYTE b = *p++;
        k.length = (k.length << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    if (k.length > std::size_t(end - p))
        return {};
    k.bytes = p;
    k.next = p + k.length;
    return k;
}

bool HasMemoryFor(std::size_t bytes) {
    std::unique_ptr<char[]> probe(new (std::nothrow) char[bytes]);
    return probe != nullptr;
}

} // namespace

EngineResult CMidiFile::Read(CSong& song, const std::string& path) {
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!h)
        return {EngineError::FileOpen, mmioGetLastSystemError()};
    return ReadOpened(song, h);
}

EngineResult CMidiFile::ReadMemory(CSong& song, const void* data, std::size_t size) {
    HMMIO h = mmioOpenMemory(data, size);
    if (!h)
        return EngineError::OutOfMemory;
    return ReadOpened(song, h);
}

EngineResult CMidiFile::ReadOpened(CSong& song, HMMIO h) {
    m_hmmio = h;
    m_pReadSong = &song;
    m_result = {};
    // Running status belongs to one file; it never leaks into the next one.
    m_readStatus = 0;
    try {
        if (!ReadHeaderAndChunks(song) && m_result.Ok())
            m_result = EngineError::FileNotMidi;
    } catch (const std::bad_alloc&) {
        m_result = EngineError::OutOfMemory;
    }
    mmioClose(h);
    m_hmmio = nullptr;
    m_window = {};
    m_at = m_end = nullptr;
    m_pReadSong = nullptr;
    return std::exchange(m_result, {});
}

// Keeps the first failure with the system's reason for it, if any.
bool CMidiFile::Fail(EngineError error) {
    if (m_result.Ok())
        m_result = {error, mmioGetLastSystemError()};
    return false;
}

// The file is read through a window of kWindowBytes: bytes [m_at, m_end) of m_window are the
// file's bytes just before the handle's position m_windowEnd.
void CMidiFile::Resync() {
    m_at = m_end = m_window.data();
    const std::int64_t at = mmioSeek(m_hmmio, 0, SEEK_CUR);
    m_windowEnd = at < 0 ? 0 : std::uint64_t(at);
}

// Moves what is left of the window to its start and reads more behind it. False at the end of
// the file.
bool CMidiFile::Refill() {
    const std::size_t left = std::size_t(m_end - m_at);
    if (m_window.size() < kWindowBytes)
        m_window.resize(kWindowBytes);
    if (left > 0)
        std::memmove(m_window.data(), m_at, left);
    m_at = m_window.data();
    m_end = m_at + left;
    const long got = mmioRead(m_hmmio, m_window.data() + left, long(m_window.size() - left));
    if (got <= 0)
        return false;
    m_end += got;
    m_windowEnd += std::uint64_t(got);
    return true;
}

bool CMidiFile::ReadBytes(void* p, long n) {
    auto* out = static_cast<BYTE*>(p);
    while (n > 0) {
        if (m_at == m_end && !Refill())
            return Fail(EngineError::FileTruncated);
        const long take = std::min<long>(n, long(m_end - m_at));
        std::memcpy(out, m_at, std::size_t(take));
        m_at += take;
        out += take;
        n -= take;
    }
    return true;
}

// At most four bytes, as the standard allows; a longer number is a broken file.
bool CMidiFile::ReadVarLen(DWORD& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        BYTE b = 0;
        if (!ReadByte(b))
            return false;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return Fail(EngineError::FileNotMidi);
}

// Skips n bytes of the file. A skip past the end of the file is a truncated file.
bool CMidiFile::Skip(DWORD n) {
    if (n <= std::size_t(m_end - m_at)) {
        m_at += n;
        return true;
    }
    const std::int64_t to = std::int64_t(Position()) + std::int64_t(n);
    if (to > m_fileSize || mmioSeek(m_hmmio, to, SEEK_SET) < 0)
        return Fail(EngineError::FileTruncated);
    Resync();
    return true;
}

bool CMidiFile::ReadHeaderAndChunks(CSong& song) {
    static constexpr BYTE kMThd[4] = {'M', 'T', 'h', 'd'};
    BYTE id[4];

    // Kept bytes are read only as far as the file really holds them.
    m_fileSize = mmioSeek(m_hmmio, 0, SEEK_END);
    if (m_fileSize < 0 || mmioSeek(m_hmmio, 0, SEEK_SET) != 0)
        return Fail(EngineError::FileNotMidi);
    Resync();

    MMCKINFO riff;
    riff.fccType = mmioFOURCC('R', 'M', 'I', 'D');
    const bool isRiff = mmioDescend(m_hmmio, &riff, nullptr, MMIO_FINDRIFF) == 0;
    Resync();
    if (isRiff) {
        // The header may start the form body, or (as most RMID files have it) sit inside
        // the form's "data" chunk.
        if (!ReadBytes(id, 4))
            return false;
        if (std::memcmp(id, kMThd, 4) != 0) {
            MMCKINFO data;
            data.ckid = mmioFOURCC('d', 'a', 't', 'a');
            if (mmioSeek(m_hmmio, std::int64_t(riff.dwDataOffset) + 4, SEEK_SET) < 0 ||
                mmioDescend(m_hmmio, &data, &riff, MMIO_FINDCHUNK) != 0)
                return Fail(EngineError::FileNotMidi);
            Resync();
            if (!ReadBytes(id, 4))
                return false;
        }
    } else {
        if (mmioSeek(m_hmmio, 0, SEEK_SET) < 0)
            return Fail(EngineError::FileNotMidi);
        Resync();
        if (!ReadBytes(id, 4))
            return false;
    }
    if (std::memcmp(id, kMThd, 4) != 0)
        return Fail(EngineError::FileNotMidi);

    BYTE header[10];
    if (!ReadBytes(header, 10))
        return false;
    const DWORD headerLength = BigEndian(header, 4);
    const WORD chunkCount = WORD(BigEndian(header + 6, 2));
    const WORD division = WORD(BigEndian(header + 8, 2));
    if (headerLength < 6)
        return Fail(EngineError::FileNotMidi);
    if (division & 0x8000)
        return Fail(EngineError::FileTimeBased);
    if (division == 0)
        return Fail(EngineError::FileNotMidi);
    m_ticksPerQuarter = division;
    // Divisions of 240 times a power of two (up or down) scale by a shift.
    m_timeShift = 0;
    m_timeShiftUp = false;
    m_divideTime = true;
    for (unsigned k = 0; k < 16; ++k) {
        if (DWORD(division) == (240u << k) || (240u >> k << k == 240u && division == 240u >> k)) {
            m_timeShift = k;
            m_timeShiftUp = division < 240;
            m_divideTime = false;
            break;
        }
    }
    // A longer header carries fields this reader does not know; the chunks follow it.
    if (!Skip(headerLength - 6))
        return false;

    m_bTempoRead = false;
    m_timeSignatures.clear();
    m_songEnd = 0;
    m_bFirstHasEvents = false;
    m_bInFirstChunk = true;
    m_pReadSong = &song;
    for (DWORD i = 1; i <= chunkCount; ++i) {
        if (!HasMemoryFor(kMemoryProbeBytes))
            return Fail(EngineError::FileLowMemory);
        switch (ReadTrackChunk(WORD(i))) {
        case ChunkResult::Failed:
            return false;
        case ChunkResult::TrackLimit:
            m_result = EngineError::FileTooManyTracks;
            TakeSettings();
            return true;
        case ChunkResult::Ok:
            break;
        }
        m_bInFirstChunk = false;
    }
    TakeSettings();
    return true;
}

void CMidiFile::TakeSettings() {
    TakeTimeSignature();
    // The base tempo is the earliest tempo event's (the first read on a tie, as chunks come
    // in track order), or the standard's 120 quarters a minute without any, in beats of the
    // meter just chosen.
    m_pReadSong->SetFileTempo(m_bTempoRead ? m_firstTempo : kDefaultMicroseconds);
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
        m_pReadSong->SetFileTimeSignature(chosen->numerator, WORD(1u << chosen->power));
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
    m_bChannelConflict = false;
    m_bProgramSeen = false;
    m_pending.clear();
    m_openNotes.assign(16 * 128, OpenNote{});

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
    m_chunkStart = Position();
    m_songTime = 0;
    m_fileTime = 0;
    const std::uint64_t chunkEnd = m_chunkStart + length;
    // Every pass consumes at least two bytes or fails, so a false length cannot hang here.
    while (Position() < chunkEnd) {
        if (ReadChannelEvents(*track, chunkEnd))
            continue;
        DWORD delta;
        if (!ReadVarLen(delta))
            return ChunkResult::Failed;
        m_fileTime += delta;
        const std::uint64_t songTime = SongTime(m_fileTime);
        if (songTime > MAX_FILE_SONG_TIME) {
            Fail(EngineError::FileNotMidi);
            return ChunkResult::Failed;
        }
        m_songTime = DWORD(songTime);
        BYTE b = 0;
        if (!ReadByte(b))
            return ChunkResult::Failed;
        bool ok = true;
        if (b == 0xF0 || b == 0xF7) {
            DWORD len;
            ok = ReadVarLen(len) && ReadKeptBytes(len);
            if (ok)
                Append(*track, CMidiEvent::MakeSysEx(m_songTime, b, m_bytes, BYTE(t)));
        } else if (b == 0xFF) {
            ok = ReadMeta(*track);
        } else {
            ok = ReadEvent(*track, b);
        }
        if (!ok)
            return ChunkResult::Failed;
    }

    CEventList& events = track->GetEventList();
    for (CMidiEvent& e : m_pending)
        events.AddTail(std::move(e));
    // A track ends with its last event: End of Track is not kept, so a song read back from
    // its own save chooses the same time signature.
    if (!events.IsEmpty())
        m_songEnd = std::max(m_songEnd, events.GetTail().GetTime());
    m_pending.clear();
    if (index == 1) {
        if (!m_bFirstHasEvents) {
            // A conductor chunk: its events are the song's, not track 1's.
            CEventList& conductor = m_pReadSong->GetConductor();
            for (CMidiEvent& e : events) {
                e.SetTrack(0);
                conductor.AddTail(std::move(e));
            }
            events.RemoveAll();
        }
    }
    track->SetPlay();
    track->SetChannel(m_bChannelConflict ? NO_CHANNEL : m_chunkChannel, TRUE);
    if (m_bChannelConflict)
        track->SetInstrument(0);
    return ChunkResult::Ok;
}

// The careful path below reads any event from anywhere. Most of a file is short channel
// messages in the middle of the window, though, and these are read here straight from the
// window's bytes, with the same results: while the chunk and the window both hold
// kFastBytes more (more than the longest such message), no byte needs a bounds check. Anything
// else (meta, SysEx and system messages, a byte that cannot be placed, a time past the song's
// end) is left to the careful path, with the position at its delta time. False when no event
// was read.
bool CMidiFile::ReadChannelEvents(CTrack& track, std::uint64_t chunkEnd) {
    // Only a file finer than the song's ticks can round a note to no length (KeepNoteLength);
    // the note offs it moves wait in m_pending, and what follows goes after them.
    if (m_ticksPerQuarter > 240 || !m_pending.empty())
        return ReadChannelEventsOf<true>(track, chunkEnd);
    return ReadChannelEventsOf<false>(track, chunkEnd);
}

template <bool kFine> bool CMidiFile::ReadChannelEventsOf(CTrack& track, std::uint64_t chunkEnd) {
    const std::size_t inWindow = std::size_t(m_end - m_at);
    const std::uint64_t inChunk = chunkEnd - Position();
    const std::size_t ahead = std::size_t(std::min<std::uint64_t>(inWindow, inChunk));
    if (ahead < kFastBytes)
        return false;
    const BYTE* p = m_at;
    const BYTE* const first = p;
    const BYTE* const end = p + ahead;
    const BYTE* const stop = end - kFastBytes;

    CEventList::CTailWriter events(track.GetEventList());
    const BYTE t = BYTE(track.GetNumber());
    // The conversion to song time, in locals the loop keeps in registers.
    const bool divide = m_divideTime;
    const unsigned up = m_timeShiftUp ? m_timeShift : 0;
    const unsigned down = m_timeShiftUp ? 0 : m_timeShift;
    const std::uint64_t perQuarter = m_ticksPerQuarter;
    OpenNote* const open = m_openNotes.data();
    std::uint64_t fileTime = m_fileTime;
    DWORD songTime = m_songTime;
    // A running status other than a channel message's is the careful path's to judge.
    BYTE running = IsChannelStatus(m_readStatus) ? m_readStatus : 0;
    unsigned channels = 0; // a bit for each channel of the messages read here
    bool anyMessage = false;
    // Appends an event, after the moved note offs that are due by its time (as Append does).
    auto add = [&](auto&&... args) {
        if constexpr (kFine) {
            if (!m_pending.empty()) {
                std::size_t n = 0;
                while (n < m_pending.size() && m_pending[n].GetTime() <= songTime)
                    events.Add(std::move(m_pending[n++]));
                m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
            }
        }
        events.Add(std::forward<decltype(args)>(args)...);
    };

    while (p <= stop) {
        const BYTE* const start = p;
        DWORD delta = *p++;
        if (delta & 0x80) {
            delta &= 0x7F;
            int more = 0;
            BYTE b;
            do {
                b = *p++;
                delta = (delta << 7) | (b & 0x7F);
            } while ((b & 0x80) && ++more < 3);
            if (b & 0x80) {
                p = start; // five bytes: the careful path fails the file
                break;
            }
        }
        BYTE status = *p;
        KeptEvent kept;
        if (status & 0x80) {
            if (status >= 0xF0) [[unlikely]] {
                kept = TakeKeptEvent(p, end);
                if (!kept.next) {
                    p = start;
                    break;
                }
                p = kept.next;
            } else {
                ++p;
            }
        } else {
            status = running;
            if (status == 0) {
                p = start;
                break;
            }
        }
        if (delta) {
            const std::uint64_t time =
                divide ? (fileTime + delta) * 240 / perQuarter : ((fileTime + delta) << up) >> down;
            if (time > MAX_FILE_SONG_TIME) {
                p = start;
                break;
            }
            fileTime += delta;
            songTime = DWORD(time);
        }
        if (status >= 0xF0) [[unlikely]] { // a running status is a channel message's
            const std::span<const BYTE> bytes(kept.bytes, kept.length);
            add(status == STATUS_META ? CMidiEvent::MakeMeta(songTime, kept.type, bytes, t)
                                      : CMidiEvent::MakeSysEx(songTime, status, bytes, t));
            continue;
        }
        running = status;
        anyMessage = true;
        channels |= 1u << (status & 0x0F);
        // A data byte with the high bit set, inside the chunk, is a value out of range.
        BYTE d1 = *p++;
        d1 = d1 > 0x7F ? BYTE(0x7F) : d1;
        BYTE d2 = 0;
        if ((status & 0xE0) == 0xC0) {
            if ((status & 0xF0) == 0xC0)
                ProgramChange(track, d1);
        } else {
            d2 = *p++;
            d2 = d2 > 0x7F ? BYTE(0x7F) : d2;
        }

        if constexpr (kFine) {
            // KeepNoteLength's rule, on the table directly.
            if ((status & 0xE0) == 0x80) {
                OpenNote& note = open[(status & 0x0F) * 128u + d1];
                if ((status & 0xF0) == 0x90 && d2 != 0) {
                    note = {fileTime, songTime, true};
                } else if (note.open) {
                    note.open = false;
                    if (note.songTime == songTime && note.fileTime < fileTime &&
                        songTime < MAX_FILE_SONG_TIME) {
                        m_pending.emplace_back(songTime + 1, status, d1, d2, t);
                        continue;
                    }
                }
            }
        } else {
            (void)open;
        }
        add(songTime, status, d1, d2, t);
    }
    events.Flush();

    m_at = p;
    m_fileTime = fileTime;
    m_songTime = songTime;
    if (!anyMessage)
        return p != first;
    m_readStatus = running;
    // The chunk's channel is the last message's; two channels anywhere in it are a conflict.
    const BYTE last = BYTE((running & 0x0F) + 1);
    if ((channels & (channels - 1)) != 0 ||
        (m_chunkChannel != NO_CHANNEL && m_chunkChannel != last))
        m_bChannelConflict = true;
    m_chunkChannel = last;
    if (t == 1 && m_bInFirstChunk)
        m_bFirstHasEvents = true;
    return p != first;
}

// The track's instrument is its first program change's; a second one leaves it unknown.
void CMidiFile::ProgramChange(CTrack& track, BYTE program) {
    if (!m_bProgramSeen) {
        track.SetInstrument(WORD(program + 1));
        m_bProgramSeen = true;
    } else {
        track.SetInstrument(0);
    }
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
            return Fail(EngineError::FileNotMidi);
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
            if (Position() - m_chunkStart > m_chunkLength)
                return Fail(EngineError::FileNotMidi);
            data[have] = 0x7F;
        }
    }
    if (first >= 0x80)
        m_readStatus = status;

    const WORD t = track.GetNumber();
    CMidiEvent event(m_songTime, status, data[0], data[1], BYTE(t));
    if (IsChannelStatus(status) && !KeepNoteLength(event)) {
        m_pending.push_back(event);
        m_pending.back().SetTime(m_songTime + 1);
    } else {
        Append(track, std::move(event));
    }

    if ((status & 0xF0) == 0xC0)
        ProgramChange(track, data[0]);
    if (IsChannelStatus(status)) {
        const BYTE c = BYTE((status & 0x0F) + 1);
        if (m_chunkChannel != NO_CHANNEL && m_chunkChannel != c)
            m_bChannelConflict = true;
        m_chunkChannel = c;
    }
    if (t == 1 && m_bInFirstChunk)
        m_bFirstHasEvents = true;
    return true;
}

bool CMidiFile::ReadMeta(CTrack& track) {
    BYTE type = 0;
    DWORD length;
    if (!ReadByte(type) || !ReadVarLen(length))
        return false;
    if (type == META_END_OF_TRACK)
        return Skip(length); // the chunk's length ends it; the writer adds its own
    if (!ReadKeptBytes(length))
        return false;
    const BYTE t = BYTE(track.GetNumber());
    if (type == META_TRACK_NAME) {
        // Every name event replaces the track's name: a bounded prefix, up to a zero byte as a
        // C string would end. The events stay too, in their place: the last one is where the
        // writer puts the track's name (and a conductor's name goes back as it was).
        const auto keep =
            m_bytes.begin() +
            std::ptrdiff_t(std::min<std::size_t>(m_bytes.size(), MAX_TRACK_NAME_BYTES));
        track.SetName(std::string(m_bytes.begin(), std::find(m_bytes.begin(), keep, BYTE(0))));
    }
    if (type == META_TEMPO && m_bytes.size() >= 3) {
        const DWORD microseconds = BigEndian(m_bytes.data(), 3);
        if (!m_bTempoRead && microseconds == 0)
            return Fail(EngineError::FileNotMidi);
        if (microseconds != 0 && (!m_bTempoRead || m_songTime < m_firstTempoTime)) {
            m_firstTempo = microseconds;
            m_firstTempoTime = m_songTime;
        }
        m_bTempoRead = true;
    }
    if (type == META_TIME_SIGNATURE && m_bytes.size() >= 2)
        m_timeSignatures.push_back({m_songTime, m_bytes[0], m_bytes[1]});
    Append(track, CMidiEvent::MakeMeta(m_songTime, type, m_bytes, t));
    return true;
}

bool CMidiFile::ReadKeptBytes(DWORD length) {
    if (std::int64_t(length) > m_fileSize - std::int64_t(Position()))
        return Fail(EngineError::FileTruncated);
    m_bytes.resize(length);
    return ReadBytes(m_bytes.data(), long(length));
}

void CMidiFile::Append(CTrack& track, CMidiEvent&& e) {
    CEventList& events = track.GetEventList();
    if (!m_pending.empty()) {
        std::size_t n = 0;
        while (n < m_pending.size() && m_pending[n].GetTime() <= e.GetTime())
            events.AddTail(std::move(m_pending[n++]));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
    }
    events.AddTail(std::move(e));
}

// A file finer than the song's time base can hold a note shorter than one song tick. Rounded
// down, its note off would land on its note on's tick: a note of no length, whose two events
// the song's own insertions (which go before events of the same tick) could even swap, leaving
// a note that never ends. Such a note off is put one tick later. False for that note off.
bool CMidiFile::KeepNoteLength(const CMidiEvent& e) {
    OpenNote& note = m_openNotes[(e.GetStatus() & 0x0F) * 128u + (e.GetData1() & 0x7F)];
    if (e.IsNoteOn()) {
        note = {m_fileTime, m_songTime, true};
        return true;
    }
    if (!e.IsNoteOff() || !note.open)
        return true;
    note.open = false;
    return !(note.songTime == m_songTime && note.fileTime < m_fileTime &&
             m_songTime < MAX_FILE_SONG_TIME);
}
