// The buffered file layer: RIFF descent stays bounded, and only plain files are opened.
#include "platform/mmio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// A name for mkstemp / mkdtemp in the system's temporary folder.
std::string TempTemplate() {
    // mkstemp and mkdtemp replace the trailing XXXXXX in place, so callers pass the string's own
    // buffer and then use it as the created name.
    return (std::filesystem::temp_directory_path() / "cantorix-mmio-XXXXXX").string();
}

// Appends one RIFF chunk: the four-byte id, the size as four little-endian bytes, then size zero
// bytes. For size 3 that is 8 + 3 data bytes + 1 pad = 12 bytes.
void PutChunk(Bytes& out, const char* id, DWORD size) {
    out.insert(out.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(BYTE(size >> (8 * i)));
    // An odd size gets one pad byte, because RIFF chunks start on even offsets.
    out.insert(out.end(), size + (size & 1), 0);
}

// `empty` chunks of no length, then a "data" chunk: found only within the descent's bound.
UINT FindDataAfter(int empty) {
    Bytes b;
    // Each empty chunk is exactly 8 header bytes, so the "data" header sits at empty * 8 and its
    // data at empty * 8 + 8. With empty = 2 the data offset is 24.
    for (int i = 0; i < empty; ++i)
        PutChunk(b, "JUNK", 0);
    PutChunk(b, "data", 3);
    // The memory handle reads from b, which outlives it because the handle is closed before the
    // function returns.
    HMMIO h = mmioOpenMemory(b.data(), b.size());
    MMCKINFO ck;
    ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // With no parent chunk, MMIO_FINDCHUNK searches from the start for a chunk whose id is ckid.
    const UINT r = mmioDescend(h, &ck, nullptr, MMIO_FINDCHUNK);
    if (r == 0) {
        EXPECT_EQ(ck.cksize, 3u);
        EXPECT_EQ(ck.dwDataOffset, DWORD(empty) * 8 + 8);
    }
    mmioClose(h);
    return r;
}

TEST(Mmio, DescentStepsOverABoundedNumberOfChunks) {
    EXPECT_EQ(FindDataAfter(0), 0u);
    // Exactly MMIO_MAX_SKIPPED_CHUNKS chunks are skipped and "data" is still found; one more makes
    // the search give up even though the chunk is there.
    EXPECT_EQ(FindDataAfter(MMIO_MAX_SKIPPED_CHUNKS), 0u);
    EXPECT_EQ(FindDataAfter(MMIO_MAX_SKIPPED_CHUNKS + 1), MMIOERR_CHUNKNOTFOUND);
}

TEST(Mmio, ALargeFileOfZerosIsNoRiffForm) {
    // Sparse: two gigabytes of zeros that take no room on disk.
    std::string name = TempTemplate();
    char* tmpl = name.data();
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // off_t(2) << 30 is 2 GiB. Every 8-byte header read from it is all zeros, so the search must
    // end on its skip bound with CHUNKNOTFOUND.
    ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
    ::close(fd);
    HMMIO h = mmioOpen(tmpl, nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff;
    riff.fccType = mmioFOURCC('R', 'M', 'I', 'D');
    EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
    mmioClose(h);
    std::remove(tmpl);
}

TEST(Mmio, OpensOnlyPlainFiles) {
    std::string name = TempTemplate();
    char* tmpl = name.data();
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", dir / "to-fifo");
    std::filesystem::create_symlink("none", dir / "dangling");
    struct Case {
        std::string path;
        DWORD flags;
        UINT error;
    };
    // Fifos, links to fifos and directories give NOTREGULARFILE for reading and for creating; a
    // missing path gives CANNOTOPEN; creating through a dangling link gives BADLINK.
    const Case cases[] = {
        {(dir / "fifo").string(), MMIO_READ, MMIOERR_NOTREGULARFILE},
        {(dir / "to-fifo").string(), MMIO_READ, MMIOERR_NOTREGULARFILE},
        {dir.string(), MMIO_READ, MMIOERR_NOTREGULARFILE},
        {(dir / "none").string(), MMIO_READ, MMIOERR_CANNOTOPEN},
        {(dir / "fifo").string(), MMIO_CREATE | MMIO_WRITE, MMIOERR_NOTREGULARFILE},
        {(dir / "to-fifo").string(), MMIO_CREATE | MMIO_WRITE, MMIOERR_NOTREGULARFILE},
        {dir.string(), MMIO_CREATE | MMIO_WRITE, MMIOERR_NOTREGULARFILE},
        {(dir / "dangling").string(), MMIO_CREATE | MMIO_WRITE, MMIOERR_BADLINK},
        {(dir / "no" / "x").string(), MMIO_CREATE | MMIO_WRITE, MMIOERR_CANNOTOPEN},
    };
    for (const Case& c : cases) {
        MMIOINFO info;
        HMMIO h = mmioOpen(c.path.c_str(), &info, c.flags);
        EXPECT_EQ(h, nullptr) << c.path;
        // Should an open succeed against expectation, the handle is discarded so the remaining
        // cases still run.
        if (h)
            mmioClose(h, MMIO_DISCARD);
        EXPECT_EQ(info.wErrorRet, c.error) << c.path;
    }
    MMIOINFO info;
    // A new plain file in an existing directory is the one path allowed to open here.
    HMMIO h = mmioOpen((dir / "new").c_str(), &info, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.wErrorRet, 0u);
    EXPECT_EQ(mmioWrite(h, "abc", 3), 3);
    EXPECT_EQ(mmioClose(h), 0u);
    h = mmioOpen((dir / "new").c_str(), &info, MMIO_READ);
    ASSERT_NE(h, nullptr);
    // Zero-filled and asking for 4 bytes: the read stops at the 3 written, so buf[3] stays 0 and
    // the string compare holds.
    char buf[4] = {};
    EXPECT_EQ(mmioRead(h, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
    mmioClose(h);
    std::filesystem::remove_all(dir);
}

} // namespace
