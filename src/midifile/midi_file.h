// Standard MIDI Files in and out. The reader fills a fresh song from a plain file or a RIFF
// "RMID" file; the writer saves a song as format 1 at 240 ticks per quarter note. Both return
// what went wrong and show nothing: the caller reports it (ReportEngineError) with the file's
// name.
#pragma once

#include "song/midi_event.h"
#include "song/musical_time.h"

#include "platform/engine_error.h"
#include "platform/mmio.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSong;
class CTrack;

// Song times a file may reach; later events refuse the file. Whatever the song can hold (and
// so the writer can save) reads back.
constexpr DWORD MAX_FILE_SONG_TIME = MAX_SONG_TICK;
// Longest track name kept; the rest of a longer name event is skipped.
constexpr DWORD MAX_TRACK_NAME_BYTES = 255;

class CMidiFile {
public:
    CMidiFile() = default;
    CMidiFile(const CMidiFile&) = delete;
    CMidiFile& operator=(const CMidiFile&) = delete;

    // Fills `song` (fresh, after InitNew) from the file at `path`. Ok() when the song is
    // filled, also when excess track chunks were dropped (FileTooManyTracks, a warning to
    // show); otherwise the song is partly filled and to be discarded.
    EngineResult Read(CSong& song, const std::string& path);
    // The same from bytes in memory (tests, fuzzing, embedded files).
    EngineResult ReadMemory(CSong& song, const void* data, std::size_t size);

    // The save of the File menu: format 1, division 240, tracks 1 to GetUsedTrackCount, to
    // `path`. The old file is replaced only when the new one is complete.
    EngineResult Write(const CSong& song, const std::string& path);
    EngineResult WriteTo(const CSong& song, const std::string& path, WORD format, WORD lastTrack,
                         WORD division);

private:
    enum class ChunkResult { Ok, Failed, TrackLimit };

    EngineResult ReadOpened(CSong& song, HMMIO h);
    bool ReadHeaderAndChunks(CSong& song);
    ChunkResult ReadTrackChunk(WORD index);
    bool ReadChannelEvents(CTrack& track, std::uint64_t chunkEnd);
    template <bool kFine> bool ReadChannelEventsOf(CTrack& track, std::uint64_t chunkEnd);
    void ProgramChange(CTrack& track, BYTE program);
    bool ReadEvent(CTrack& track, BYTE first);
    // The song's time of a time in the file's ticks.
    std::uint64_t SongTime(std::uint64_t fileTime) const {
        if (m_divideTime)
            return fileTime * 240 / m_ticksPerQuarter;
        return m_timeShiftUp ? fileTime << m_timeShift : fileTime >> m_timeShift;
    }
    bool ReadMeta(CTrack& track);
    bool ReadByte(BYTE& b) {
        if (m_at == m_end && !Refill())
            return Fail(EngineError::FileTruncated);
        b = *m_at++;
        return true;
    }
    bool ReadBytes(void* p, long n);
    bool Refill();
    void Resync();
    // The file position of the next byte to read.
    std::uint64_t Position() const { return m_windowEnd - std::uint64_t(m_end - m_at); }
    bool ReadVarLen(DWORD& value);
    bool Skip(DWORD n);
    bool Fail(EngineError error);
    void TakeTimeSignature();
    void TakeSettings();
    // Reads `length` bytes of a kept event into m_bytes, never more than the file holds.
    bool ReadKeptBytes(DWORD length);
    // Appends to the track, after the moved note offs that are due by then.
    void Append(CTrack& track, CMidiEvent&& e);
    bool KeepNoteLength(const CMidiEvent& e);

    // The last note on of a channel and key in the current chunk.
    struct OpenNote {
        std::uint64_t fileTime = 0;
        DWORD songTime = 0;
        bool open = false;
    };

    // A time-signature event of the file: numerator and the denominator's power of two.
    struct FileTimeSignature {
        DWORD time;
        BYTE numerator;
        BYTE power;
    };

    static constexpr std::size_t kWindowBytes = 256 * 1024;
    // More than the longest channel message with its delta time (4 + 1 + 2 bytes).
    static constexpr std::size_t kFastBytes = 8;

    HMMIO m_hmmio = nullptr;
    EngineResult m_result;      // what went wrong in the read under way
    std::vector<BYTE> m_window; // bytes of the file read ahead
    const BYTE* m_at = nullptr; // the next byte in m_window
    const BYTE* m_end = nullptr;
    std::uint64_t m_windowEnd = 0; // file position just after m_end
    std::uint64_t m_chunkStart = 0;
    DWORD m_chunkLength = 0;
    std::uint64_t m_fileTime = 0;
    DWORD m_songTime = 0;
    CSong* m_pReadSong = nullptr;
    BYTE m_readStatus = 0;
    bool m_bFirstHasEvents = false;
    bool m_bInFirstChunk = false;
    BYTE m_chunkChannel = 127;
    bool m_bChannelConflict = false;
    bool m_bProgramSeen = false;
    bool m_bTempoRead = false;
    WORD m_ticksPerQuarter = 240;
    unsigned m_timeShift = 0;   // with !m_divideTime: song time = file time shifted by this
    bool m_timeShiftUp = false; // ...to the left (a coarser file)
    bool m_divideTime = false;
    std::vector<FileTimeSignature> m_timeSignatures;
    std::int64_t m_fileSize = 0;
    DWORD m_firstTempo = 0; // microseconds of the earliest tempo event (when m_bTempoRead)
    DWORD m_firstTempoTime = 0;
    std::vector<BYTE> m_bytes;         // the bytes of the kept event being read
    std::vector<CMidiEvent> m_pending; // note offs moved a tick later, not yet appended
    std::vector<OpenNote> m_openNotes; // 16 channels × 128 keys
    DWORD m_songEnd = 0;               // song time of the end of the longest track read
};

// Writes `value` as a variable-length number into `out` (at most 5 bytes); returns the count.
int EncodeVarLen(DWORD value, BYTE* out);
