// Buffered file access in the style of the multimedia file services: open, read, write, seek,
// RIFF chunk descent and close, over POSIX file descriptors (or a block of memory to read).
//
// Files opened with MMIO_CREATE are written to a temporary file in the same folder;
// mmioClose(h, 0) flushes it to disk and renames it over the target only when everything
// succeeded, so a failed save never destroys the previous file. mmioClose(h, MMIO_DISCARD)
// throws the temporary file away and leaves the target untouched.
//
// All calls run on the caller's thread; a handle must not be shared between threads.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct MMIO;
using HMMIO = MMIO*;
using FOURCC = DWORD;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// mmioOpen flags.
constexpr DWORD MMIO_READ = 0x0000;
constexpr DWORD MMIO_WRITE = 0x0001;
constexpr DWORD MMIO_CREATE = 0x1000;
constexpr DWORD MMIO_ALLOCBUF = 0x10000;
// mmioClose flag: drop what was written instead of committing it.
constexpr UINT MMIO_DISCARD = 0x0001;
// Chunks mmioDescend steps over before it gives up.
constexpr int MMIO_MAX_SKIPPED_CHUNKS = 1024;
// mmioDescend flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;

constexpr UINT MMIOERR_CANNOTOPEN = 257;
constexpr UINT MMIOERR_CANNOTCLOSE = 260;
constexpr UINT MMIOERR_CANNOTWRITE = 263;
constexpr UINT MMIOERR_CANNOTSEEK = 264;
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
// The path names a device, a pipe, a folder or anything else that is not a plain file.
constexpr UINT MMIOERR_NOTREGULARFILE = 270;
// The path is a symbolic link that leads to no file (or round in a loop).
constexpr UINT MMIOERR_BADLINK = 271;

// A RIFF chunk as mmioDescend finds it. Sizes are little-endian in the file.
struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;     // form or list type (RIFF and LIST chunks)
    DWORD dwDataOffset = 0; // file offset of the chunk's data
    DWORD dwFlags = 0;
};

// What mmioOpen tells about a failure.
struct MMIOINFO {
    UINT wErrorRet = 0; // 0, or the MMIOERR_ code of the failure
};

// Opens `path` for reading (MMIO_READ) or creates/replaces it for writing
// (MMIO_CREATE | MMIO_WRITE). Returns nullptr on failure, with the reason in info->wErrorRet
// when `info` is given. Only plain files are opened: reading a pipe or a device never waits
// for a writer, and a save never replaces a device, a pipe or a folder; a symbolic link is
// followed, and one that leads nowhere is refused.
HMMIO mmioOpen(const char* path, MMIOINFO* info, DWORD flags);
// A read-only handle over `size` bytes at `data`, which must outlive the handle.
HMMIO mmioOpenMemory(const void* data, std::size_t size);

// Bytes moved; fewer than asked means end of file or an error (-1 on a bad handle).
long mmioRead(HMMIO h, void* buffer, long count);
long mmioWrite(HMMIO h, const void* buffer, long count);
// origin SEEK_SET or SEEK_CUR (or SEEK_END). Returns the new position, or -1. A handle open
// for reading refuses positions before the start or past the end of the file.
std::int64_t mmioSeek(HMMIO h, std::int64_t offset, int origin);
// Finds a chunk from the current position: MMIO_FINDRIFF a "RIFF" form and MMIO_FINDLIST a
// "LIST" of type ck->fccType, MMIO_FINDCHUNK a chunk with id ck->ckid; with no flag, the next
// chunk. Searches within `parent` when given. On success fills *ck and leaves the position at
// the chunk's data (after the form type for RIFF and LIST). Returns 0 or MMIOERR_CHUNKNOTFOUND.
// The search steps over at most MMIO_MAX_SKIPPED_CHUNKS chunks, so a large file of small or
// empty "chunks" (a file of zeros) is given up at once instead of walked 8 bytes at a time.
UINT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);
// Closes the handle (always freed). Returns 0, or an MMIOERR_ code when committing a written
// file failed (the target is then left as it was).
UINT mmioClose(HMMIO h, UINT flags = 0);

// The reason of this thread's last mmio failure that came from the system: an errno value,
// MMIO_NOT_REGULAR_FILE when mmioOpen met something that is not a plain file, or 0 when the
// failure was none of the system's (end of file, a chunk not found). mmioOpen clears it.
constexpr int MMIO_NOT_REGULAR_FILE = -1;
int mmioGetLastSystemError();

// The file a save to `path` really replaces, in `target`: a symbolic link is followed, so the
// link stays a link. 0 when it is a plain file or no file yet; MMIOERR_NOTREGULARFILE for a
// device, a pipe or a folder (renaming over it would destroy it), MMIOERR_BADLINK for a link
// that leads nowhere. For writers of their own (audio export) that save the same way.
UINT mmioResolveSaveTarget(const char* path, std::string& target);
// Whether `target` may still be renamed over: missing, or a plain file.
bool mmioIsReplaceable(const std::string& target);
