#include "platform/mmio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

thread_local int t_lastSystemError = 0;

// Keeps errno as the reason of the failure the caller is about to return.
void NoteSystemError(int error) {
    t_lastSystemError = error;
}

} // namespace

struct MMIO {
    // Reading: either a file (fd) or a memory block (mem).
    int fd = -1;
    bool writing = false;
    const BYTE* mem = nullptr;
    std::int64_t size = 0; // file or memory size (reading)
    // Buffer: for reading, bytes [pos, end) of buf are file bytes [bufStart + pos ...).
    std::vector<BYTE> buf;
    std::size_t pos = 0;
    std::size_t end = 0;
    std::int64_t bufStart = 0; // file offset of buf[0]
    bool failed = false;       // a write or flush failed: the file must not be committed
    std::string target;        // the file to replace (writing)
    std::string temp;          // the temporary file being written

    std::int64_t Tell() const { return bufStart + std::int64_t(pos); }
};

namespace {

bool WriteAll(int fd, const BYTE* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            NoteSystemError(errno);
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// Writes the buffered bytes; afterwards the buffer is empty and starts at the file position.
bool Flush(MMIO* h) {
    if (!h->writing || h->pos == 0)
        return !h->failed;
    if (!h->failed && !WriteAll(h->fd, h->buf.data(), h->pos))
        h->failed = true;
    h->bufStart += std::int64_t(h->pos);
    h->pos = 0;
    return !h->failed;
}

// Refills the read buffer from the current position. Returns false at end of file or error.
bool Fill(MMIO* h) {
    h->bufStart += std::int64_t(h->pos);
    h->pos = 0;
    h->end = 0;
    for (;;) {
        const ssize_t r = ::pread(h->fd, h->buf.data(), h->buf.size(), h->bufStart);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            NoteSystemError(r < 0 ? errno : 0);
            return false;
        }
        h->end = std::size_t(r);
        return true;
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HMMIO OpenForWriting(const char* path, UINT& error) {
    auto h = std::make_unique<MMIO>();
    h->writing = true;
    error = mmioResolveSaveTarget(path, h->target);
    if (error) {
        NoteSystemError(error == MMIOERR_BADLINK ? ENOENT : MMIO_NOT_REGULAR_FILE);
        return nullptr;
    }
    error = MMIOERR_CANNOTOPEN;
    std::string tmpl = DirectoryOf(h->target) + "/." + BaseOf(h->target) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    h->fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (h->fd < 0) {
        NoteSystemError(errno);
        return nullptr;
    }
    h->temp = name.data();
    h->buf.resize(kBufferSize);
    error = 0;
    return h.release();
}

// Opened without waiting: a pipe with no writer would otherwise block the open for ever.
HMMIO OpenForReading(const char* path, UINT& error) {
    auto h = std::make_unique<MMIO>();
    error = MMIOERR_CANNOTOPEN;
    h->fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (h->fd < 0) {
        NoteSystemError(errno);
        return nullptr;
    }
    struct stat st {};
    const bool statted = ::fstat(h->fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        NoteSystemError(!statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : MMIO_NOT_REGULAR_FILE);
        if (statted)
            error = MMIOERR_NOTREGULARFILE;
        ::close(h->fd);
        h->fd = -1;
        return nullptr;
    }
    ::fcntl(h->fd, F_SETFL, ::fcntl(h->fd, F_GETFL) & ~O_NONBLOCK);
    h->size = st.st_size;
    h->buf.resize(kBufferSize);
    error = 0;
    return h.release();
}

// Permissions the saved file gets: the old file's, or what a newly created file would get.
mode_t TargetMode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

UINT Commit(MMIO* h) {
    if (!Flush(h))
        return MMIOERR_CANNOTWRITE;
    // Keep the old file's group (and owner, where allowed); failing that is no reason to
    // refuse the save.
    struct stat st {};
    if (::stat(h->target.c_str(), &st) == 0 && ::fchown(h->fd, st.st_uid, st.st_gid) != 0) {
        if (::fchown(h->fd, uid_t(-1), st.st_gid) != 0) {
            // the file keeps the saving user's group
        }
    }
    if (::fchmod(h->fd, TargetMode(h->target)) != 0 || ::fsync(h->fd) != 0) {
        NoteSystemError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    const int fd = h->fd;
    h->fd = -1;
    if (::close(fd) != 0) {
        NoteSystemError(errno);
        return MMIOERR_CANNOTCLOSE;
    }
    if (!mmioIsReplaceable(h->target)) {
        NoteSystemError(MMIO_NOT_REGULAR_FILE);
        return MMIOERR_NOTREGULARFILE;
    }
    if (::rename(h->temp.c_str(), h->target.c_str()) != 0) {
        NoteSystemError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    h->temp.clear();
    // Make the rename itself durable.
    const int dir = ::open(DirectoryOf(h->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

DWORD ReadLE32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

} // namespace

// The file a save really replaces: a symbolic link is followed, so the link stays a link.
// Only a plain file (or no file yet) may be replaced: renaming over a device node, a pipe or a
// folder would destroy it. 0, or the MMIOERR_ code that refuses the target.
UINT mmioResolveSaveTarget(const char* path, std::string& target) {
    target = path;
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return 0; // a new file
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (!real)
            return MMIOERR_BADLINK;
        target = real;
        std::free(real);
        if (::stat(target.c_str(), &st) != 0)
            return MMIOERR_BADLINK;
    }
    return S_ISREG(st.st_mode) ? 0 : MMIOERR_NOTREGULARFILE;
}

// The target may have been replaced while the file was written: never rename over anything
// but a plain file.
bool mmioIsReplaceable(const std::string& target) {
    struct stat st {};
    return ::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

HMMIO mmioOpen(const char* path, MMIOINFO* info, DWORD flags) {
    t_lastSystemError = 0;
    UINT error = MMIOERR_CANNOTOPEN;
    HMMIO h = nullptr;
    if (path) {
        try {
            h = (flags & (MMIO_CREATE | MMIO_WRITE)) ? OpenForWriting(path, error)
                                                     : OpenForReading(path, error);
        } catch (const std::bad_alloc&) {
            NoteSystemError(ENOMEM);
            error = MMIOERR_CANNOTOPEN;
        }
    }
    if (info)
        info->wErrorRet = h ? 0 : error;
    return h;
}

HMMIO mmioOpenMemory(const void* data, std::size_t size) {
    auto* h = new (std::nothrow) MMIO;
    if (!h)
        return nullptr;
    h->mem = static_cast<const BYTE*>(data);
    h->size = std::int64_t(size);
    h->end = size;
    return h;
}

long mmioRead(HMMIO h, void* buffer, long count) {
    if (!h || h->writing || count < 0)
        return -1;
    auto* out = static_cast<BYTE*>(buffer);
    long done = 0;
    if (h->mem) {
        const std::int64_t left = std::max<std::int64_t>(0, h->size - std::int64_t(h->pos));
        const long n = long(std::min<std::int64_t>(left, count));
        if (n > 0)
            std::memcpy(out, h->mem + h->pos, std::size_t(n));
        h->pos += std::size_t(n);
        return n;
    }
    while (done < count) {
        if (h->pos >= h->end && !Fill(h))
            break;
        const std::size_t n = std::min<std::size_t>(h->end - h->pos, std::size_t(count - done));
        std::memcpy(out + done, h->buf.data() + h->pos, n);
        h->pos += n;
        done += long(n);
    }
    return done;
}

long mmioWrite(HMMIO h, const void* buffer, long count) {
    if (!h || !h->writing || count < 0)
        return -1;
    if (h->failed)
        return 0;
    const auto* in = static_cast<const BYTE*>(buffer);
    long done = 0;
    while (done < count) {
        if (h->pos == h->buf.size() && !Flush(h))
            return done;
        const std::size_t n =
            std::min<std::size_t>(h->buf.size() - h->pos, std::size_t(count - done));
        std::memcpy(h->buf.data() + h->pos, in + done, n);
        h->pos += n;
        done += long(n);
    }
    return done;
}

std::int64_t mmioSeek(HMMIO h, std::int64_t offset, int origin) {
    if (!h)
        return -1;
    if (h->writing) {
        if (!Flush(h))
            return -1;
        const off_t r = ::lseek(h->fd, off_t(offset), origin);
        if (r < 0)
            return -1;
        h->bufStart = r;
        return r;
    }
    std::int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = h->Tell();
        break;
    case SEEK_END:
        base = h->size;
        break;
    default:
        return -1;
    }
    // Positions are checked against the file's size, so a huge claimed length cannot move
    // the position anywhere absurd.
    if ((offset > 0 && base > h->size - offset) || (offset < 0 && base < -offset))
        return -1;
    const std::int64_t target = base + offset;
    if (h->mem) {
        h->pos = std::size_t(target);
        return target;
    }
    if (target >= h->bufStart && target <= h->bufStart + std::int64_t(h->end)) {
        h->pos = std::size_t(target - h->bufStart);
    } else {
        h->bufStart = target;
        h->pos = 0;
        h->end = 0;
    }
    return target;
}

UINT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags) {
    if (!h || !ck || h->writing)
        return MMIOERR_CHUNKNOTFOUND;
    std::int64_t limit = h->size;
    if (parent)
        limit = std::min<std::int64_t>(limit, std::int64_t(parent->dwDataOffset) +
                                                  std::int64_t(parent->cksize));
    const FOURCC wantId = ck->ckid;
    const FOURCC wantType = ck->fccType;
    // Every step moves forward by at least the 8-byte header, and the steps are counted.
    for (int skipped = 0;; ++skipped) {
        if (skipped > MMIO_MAX_SKIPPED_CHUNKS)
            return MMIOERR_CHUNKNOTFOUND;
        const std::int64_t start = h->Tell();
        BYTE head[8];
        if (start + 8 > limit || mmioRead(h, head, 8) != 8)
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found;
        found.ckid = ReadLE32(head);
        found.cksize = ReadLE32(head + 4);
        found.dwDataOffset = DWORD(start + 8);
        const bool isForm = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (isForm) {
            BYTE type[4];
            if (mmioRead(h, type, 4) != 4)
                return MMIOERR_CHUNKNOTFOUND;
            found.fccType = ReadLE32(type);
        }
        bool match = false;
        if (flags & MMIO_FINDRIFF)
            match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        else if (flags & MMIO_FINDCHUNK)
            match = found.ckid == wantId;
        else
            match = true;
        if (match) {
            *ck = found;
            return 0;
        }
        // Skip the chunk and its pad byte.
        const std::int64_t next = start + 8 + std::int64_t(found.cksize) + (found.cksize & 1);
        if (next > limit || mmioSeek(h, next, SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

UINT mmioClose(HMMIO h, UINT flags) {
    if (!h)
        return MMIOERR_CANNOTCLOSE;
    std::unique_ptr<MMIO> owner(h);
    UINT result = 0;
    if (h->writing) {
        if (!(flags & MMIO_DISCARD))
            result = Commit(h);
        if (h->fd >= 0)
            ::close(h->fd);
        if (!h->temp.empty())
            ::unlink(h->temp.c_str());
        if (flags & MMIO_DISCARD)
            result = 0;
        return result;
    }
    if (h->fd >= 0 && ::close(h->fd) != 0)
        result = MMIOERR_CANNOTCLOSE;
    return result;
}

int mmioGetLastSystemError() {
    return t_lastSystemError;
}
