// File errors that say which file and why. While a CFileErrorScope lives, every error reported
// on this thread keeps its text and gets the file's name and the reason added below it, e.g.
//
//     Cannot read file.
//     /home/ann/songs/tune.mid: not a Standard MIDI File
//
// The reason comes from the system (through the buffered file layer's last error) or, for a
// file that opened but is not what it should be, from the message itself.
#pragma once

#include "platform/report.h"

#include <string>

// The reason shown after `message` for a failure whose system error is `systemError` (an errno
// value, MMIO_NOT_REGULAR_FILE, or 0 for none).
std::string FileErrorReason(const std::string& message, int systemError);
// A system error (errno, or MMIO_NOT_REGULAR_FILE) as a short lower-case reason.
std::string SystemErrorReason(int error);
// `message`, then a line with `path` and `reason`.
std::string FileErrorText(const std::string& message, const std::string& path,
                          const std::string& reason);

class CFileErrorScope final : public ErrorReporter {
public:
    explicit CFileErrorScope(std::string path);
    ~CFileErrorScope() override;
    CFileErrorScope(const CFileErrorScope&) = delete;
    CFileErrorScope& operator=(const CFileErrorScope&) = delete;

    void Error(const std::string& text, unsigned style) override;
    void OutOfMemory() override;

private:
    std::string m_path;
    ErrorReporter* m_previous;
};
