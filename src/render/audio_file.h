// An audio file written in pieces through libsndfile: 16-bit stereo WAV, FLAC, or Ogg Vorbis.
// The samples go to a hidden temporary file beside the target; the file appears under its name
// only when Commit succeeds, so a failed or cancelled export leaves nothing behind (and an
// older file of that name untouched).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sf_private_tag;

enum class AudioFormat { Wav, Flac, OggVorbis };

// The format a file name asks for by its extension (.wav, .flac, .ogg or .oga, in any case).
std::optional<AudioFormat> AudioFormatForPath(const std::string& path);
// The usual extension of a format, without the dot.
const char* AudioFormatExtension(AudioFormat format);

class CAudioFileWriter {
public:
    CAudioFileWriter() = default;
    ~CAudioFileWriter() { Abandon(); }
    CAudioFileWriter(const CAudioFileWriter&) = delete;
    CAudioFileWriter& operator=(const CAudioFileWriter&) = delete;

    // False with Reason() set when the temporary file cannot be made.
    bool Open(const std::string& path, AudioFormat format, int sampleRate);
    // `frames` interleaved stereo frames.
    bool Write(const std::int16_t* interleaved, int frames);
    // Finishes the file and puts it in place.
    bool Commit();
    // Removes the unfinished file.
    void Abandon();
    // Why the last call failed, as a short lower-case text.
    const std::string& Reason() const { return m_reason; }

private:
    bool Fail(const std::string& reason);

    sf_private_tag* m_file = nullptr;
    int m_fd = -1;
    AudioFormat m_format = AudioFormat::Wav;
    std::string m_path;
    std::string m_tempPath;
    std::uint64_t m_frames = 0;
    std::string m_reason;
};
