// A 16-bit stereo PCM WAV file written in pieces. The file appears under its name only when
// Close succeeds; until then it is written beside it under a temporary name. Like a saved
// song it only ever replaces a plain file (a link is followed), never a device or a pipe.
#pragma once

#include "platform/mmio.h"

#include <cstdint>
#include <string>

class CWavWriter {
public:
    CWavWriter() = default;
    ~CWavWriter() { Abandon(); }
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    bool Open(const std::string& path, int sampleRate);
    // `frames` interleaved stereo frames. False on a write error or past the format's 4 GiB.
    bool Write(const std::int16_t* interleaved, int frames);
    bool Close();
    // Removes the unfinished file.
    void Abandon();
    bool TooLong() const { return m_tooLong; }

private:
    HMMIO m_file = nullptr;
    std::uint64_t m_dataBytes = 0;
    int m_rate = 44100;
    bool m_tooLong = false;
};
