/*
 * Writes a 16-bit stereo PCM WAV file through mmio. Open creates the file and reserves a 44-byte
 * header of zeros. Write appends frames and counts the data bytes. Close seeks back, fills the
 * header with the final sizes and closes the file, while Abandon discards it. Calls go Open, then
 * any number of Writes, then Close or Abandon.
 */
#include "cli/wav_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Both helpers store values little-endian, as RIFF needs, whatever the host's byte order.
void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The RIFF size at offset 4 holds 36 plus the data bytes in 32 bits, so the data may not exceed
// this.
constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 36;

} // namespace

bool CWavWriter::Open(const std::string& path, int sampleRate) {
    Abandon();
    m_rate = sampleRate;
    m_dataBytes = 0;
    m_tooLong = false;
    m_file = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!m_file)
        return false;
    unsigned char header[44] = {};
    return mmioWrite(m_file, header, sizeof header) == long(sizeof header); // filled by Close
}

bool CWavWriter::Write(const std::int16_t* interleaved, int frames) {
    if (!m_file || frames < 0)
        return false;
    const std::uint64_t bytes = std::uint64_t(frames) * 4;
    // The size is checked before anything is written, so a refused call writes nothing and only
    // sets TooLong.
    if (m_dataBytes + bytes > kMaxData) {
        m_tooLong = true;
        return false;
    }
    unsigned char buf[4 * 1024];
    for (int done = 0; done < frames;) {
        // The buffer holds 1024 frames of 4 bytes each, so 2500 frames go out as 1024, 1024 and
        // 452.
        const int n = std::min(frames - done, int(sizeof buf / 4));
        for (int i = 0; i < 2 * n; ++i)
            Put16(buf + 2 * i, static_cast<std::uint16_t>(interleaved[2 * done + i]));
        if (mmioWrite(m_file, buf, 4 * n) != 4 * n)
            return false;
        done += n;
    }
    m_dataBytes += bytes;
    return true;
}

bool CWavWriter::Close() {
    if (!m_file)
        return false;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, std::uint32_t(36 + m_dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 2); // stereo
    Put32(h + 24, std::uint32_t(m_rate));
    Put32(h + 28, std::uint32_t(m_rate) * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, std::uint32_t(m_dataBytes));
    // m_file is cleared first, so the writer counts as closed even when this Close fails, and the
    // destructor's Abandon then does nothing.
    HMMIO file = m_file;
    m_file = nullptr;
    if (mmioSeek(file, 0, SEEK_SET) != 0 || mmioWrite(file, h, sizeof h) != long(sizeof h)) {
        mmioClose(file, MMIO_DISCARD);
        return false;
    }
    return mmioClose(file) == 0; // flushed, synced and renamed over the target
}

void CWavWriter::Abandon() {
    if (m_file) {
        mmioClose(m_file, MMIO_DISCARD);
        m_file = nullptr;
    }
}
