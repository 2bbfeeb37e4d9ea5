/*
 * Writes rendered 16-bit stereo audio to a file through libsndfile as WAV, FLAC or Ogg Vorbis, and
 * picks a format from a file name's extension. Open resolves the target, creates a hidden
 * temporary file beside it and opens a libsndfile handle on that descriptor; Write appends frames
 * and counts them; Commit closes and syncs the file, then renames it over the target. Once the
 * temporary file exists, a failure in Open or Commit calls Abandon, which closes everything and
 * unlinks it. Every failure stores a lower-case reason through Fail. The call order is Open, any
 * number of Writes, then Commit or Abandon.
 */
#include "render/audio_file.h"

#include "platform/mmio.h"

#include "platform/engine_error.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A WAV file counts its bytes in 32 bits.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 44;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A file in the root, as "/a", has its slash at 0 and gets "/" rather than an empty directory;
    // "dir/song.wav" gives "dir".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int SndFileFormat(AudioFormat format) {
    switch (format) {
    case AudioFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Wav:
        break;
    }
    // Wav, and any value the switch does not list, fall back to 16-bit PCM WAV.
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

} // namespace

std::optional<AudioFormat> AudioFormatForPath(const std::string& path) {
    const std::string base = BaseOf(path);
    const auto dot = base.rfind('.');
    // Only the last path component is searched, so a dot in a folder name is not taken; a name
    // starting with its only dot, as ".wav", has no extension.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const std::string ext = Lower(base.substr(dot + 1));
    if (ext == "wav")
        return AudioFormat::Wav;
    if (ext == "flac")
        return AudioFormat::Flac;
    if (ext == "ogg" || ext == "oga")
        return AudioFormat::OggVorbis;
    return std::nullopt;
}

const char* AudioFormatExtension(AudioFormat format) {
    switch (format) {
    case AudioFormat::Flac:
        return "flac";
    case AudioFormat::OggVorbis:
        return "ogg";
    case AudioFormat::Wav:
        break;
    }
    return "wav";
}

bool CAudioFileWriter::Fail(const std::string& reason) {
    m_reason = reason;
    return false;
}

bool CAudioFileWriter::Open(const std::string& path, AudioFormat format, int sampleRate) {
    // Abandon comes first so that reusing the writer after an unfinished export removes the
    // earlier temporary file.
    Abandon();
    m_path = path;
    m_format = format;
    m_frames = 0;
    m_reason.clear();
    // A link is followed and only a plain file is replaced, as songs are saved.
    switch (mmioResolveSaveTarget(path.c_str(), m_path)) {
    case 0:
        break;
    case MMIOERR_BADLINK:
        return Fail("it is a link that leads to no file");
    default:
        return Fail("a device, pipe or folder of that name is in the way");
    }
    // "/music/song.wav" gives "/music/.song.wav.XXXXXX"; keeping it in the target's directory lets
    // the final rename stay within one filesystem.
    std::string pattern = DirectoryOf(m_path) + "/." + BaseOf(m_path) + ".XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return Fail(SystemErrorReason(errno));
    m_tempPath = pattern;
    // mkostemp makes the file private; the export gets the permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(m_fd, 0666 & ~mask) != 0) {
        // the file stays private to its owner
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SndFileFormat(format);
    // With SF_FALSE, libsndfile leaves m_fd open; Commit and Abandon close it themselves.
    m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
    if (!m_file) {
        const std::string reason = Lower(sf_strerror(nullptr));
        Abandon();
        return Fail(reason);
    }
    return true;
}

bool CAudioFileWriter::Write(const std::int16_t* interleaved, int frames) {
    if (!m_file || frames < 0)
        return Fail("the file is not open");
    // A frame is 4 bytes (two 16-bit channels), so the limit is 1073741812 frames, about 6.76
    // hours at 44100 Hz.
    if (m_format == AudioFormat::Wav && (m_frames + std::uint64_t(frames)) * 4 > kMaxWavDataBytes)
        return Fail("the song is too long for a WAV file");
    // errno is cleared so that a nonzero value afterwards comes from this write; otherwise
    // libsndfile's own message is used.
    errno = 0;
    const sf_count_t written = sf_writef_short(m_file, interleaved, frames);
    if (written != frames) {
        const int error = errno;
        return Fail(error ? SystemErrorReason(error) : Lower(sf_strerror(m_file)));
    }
    m_frames += std::uint64_t(frames);
    return true;
}

bool CAudioFileWriter::Commit() {
    if (!m_file)
        return Fail("the file is not open");
    errno = 0;
    const int closed = sf_close(m_file);
    m_file = nullptr;
    if (closed != 0) {
        const int error = errno;
        const std::string reason =
            error ? SystemErrorReason(error) : Lower(sf_error_number(closed));
        Abandon();
        return Fail(reason);
    }
    // The data is synced to disk before the rename makes it visible under the target's name.
    if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        const int error = errno;
        m_fd = -1;
        Abandon();
        return Fail(SystemErrorReason(error));
    }
    m_fd = -1;
    // The target is checked again, since something may have taken its name during the export.
    if (!mmioIsReplaceable(m_path)) {
        Abandon();
        return Fail("a device, pipe or folder of that name is in the way");
    }
    if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        Abandon();
        return Fail(SystemErrorReason(error));
    }
    // Cleared so that a later Abandon or the destructor does not unlink that path.
    m_tempPath.clear();
    return true;
}

void CAudioFileWriter::Abandon() {
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
