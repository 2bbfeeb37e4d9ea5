/*
 * Gives file errors a file name and a reason. CFileErrorScope installs itself as the error
 * reporter and keeps the one it replaced. Each error it receives is matched first against known
 * content messages, then against the system error, then passed on with the path and reason to that
 * earlier reporter. Its destructor puts the earlier reporter back, so scopes must end in the
 * reverse order they began.
 */
#include "midifile/file_errors.h"

#include "platform/mmio.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Messages whose reason is the file's content, not a system error.
struct ContentReason {
    const char* message;
    const char* reason;
};
// These messages are matched by exact text before any system error is read, so a file that opened
// but holds the wrong content never shows a leftover errno reason.
constexpr ContentReason kContentReasons[] = {
    {"Cannot read file.", "not a Standard MIDI File"},
    {"Time-based MIDI files cannot be read.", "its times are in SMPTE frames, not in beats"},
    {"This file contains more tracks than can be loaded at one time.  Excess tracks will be "
     "ignored.",
     "more than 99 tracks"},
};

} // namespace

std::string SystemErrorReason(int error) {
    switch (error) {
    case ENOENT:
        return "no such file or folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a folder";
    case MMIO_NOT_REGULAR_FILE:
        return "not a regular file";
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "disk quota exceeded";
    case EROFS:
        return "read-only file system";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case ENAMETOOLONG:
        return "the name is too long";
    case ENOMEM:
        return "out of memory";
    default: {
        std::string text = std::strerror(error);
        // Lower-cases only a capital followed by a non-capital: "Input/output error" becomes
        // "input/output error", while a leading acronym stays as it is.
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
            !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
            text[0] = char(text[0] - 'A' + 'a');
        return text;
    }
    }
}

std::string FileErrorReason(const std::string& message, int systemError) {
    for (const ContentReason& c : kContentReasons) {
        if (message == c.message)
            return c.reason;
    }
    if (systemError != 0)
        return SystemErrorReason(systemError);
    // With no system error, this read failure can only mean the bytes ran out.
    if (message == "Can't read from file.")
        return "the file ends too early";
    return "unknown error";
}

std::string FileErrorText(const std::string& message, const std::string& path,
                          const std::string& reason) {
    return message + "\n" + path + ": " + reason;
}

CFileErrorScope::CFileErrorScope(std::string path)
    : m_path(std::move(path)), m_previous(SetErrorReporter(this)) {}

CFileErrorScope::~CFileErrorScope() {
    SetErrorReporter(m_previous);
}

void CFileErrorScope::Error(const std::string& text, unsigned style) {
    const std::string reason = FileErrorReason(text, mmioGetLastSystemError());
    // Sends the text to the reporter this scope replaced, never to itself, so an error is
    // decorated once.
    m_previous->Error(FileErrorText(text, m_path, reason), style);
}

void CFileErrorScope::OutOfMemory() {
    m_previous->OutOfMemory();
}
