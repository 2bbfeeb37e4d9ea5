#include "cli/wav_writer.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 36;

} // namespace

bool CWavWriter::Open(const std::string& path, int sampleRate) {
    m_path = path;
    m_rate = sampleRate;
    std::string pattern = path + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    m_tempPath = pattern;
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    m_file = fdopen(fd, "wb");
    if (!m_file) {
        close(fd);
        unlink(m_tempPath.c_str());
        return false;
    }
    unsigned char header[44] = {};
    return std::fwrite(header, 1, sizeof header, m_file) == sizeof header; // filled by Close
}

bool CWavWriter::Write(const std::int16_t* interleaved, int frames) {
    if (!m_file || frames < 0)
        return false;
    const std::uint64_t bytes = std::uint64_t(frames) * 4;
    if (m_dataBytes + bytes > kMaxData) {
        m_tooLong = true;
        return false;
    }
    unsigned char buf[4 * 1024];
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, int(sizeof buf / 4));
        for (int i = 0; i < 2 * n; ++i)
            Put16(buf + 2 * i, static_cast<std::uint16_t>(interleaved[2 * done + i]));
        if (std::fwrite(buf, 4, std::size_t(n), m_file) != std::size_t(n))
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
    bool ok = std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, m_file) == 44;
    ok = std::fflush(m_file) == 0 && ok;
    ok = fsync(fileno(m_file)) == 0 && ok;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (ok)
        ok = std::rename(m_tempPath.c_str(), m_path.c_str()) == 0;
    if (!ok)
        unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return ok;
}

void CWavWriter::Abandon() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
