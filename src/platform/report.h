// How errors reach the user. The engine only calls ReportError / ReportOutOfMemory; the
// program installs a reporter that shows message boxes, the command-line tool one that prints.
#pragma once

#include <string>

// Message-box styles the callers pass along (only the icon matters to the reporters).
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

struct ErrorReporter {
    virtual ~ErrorReporter() = default;
    // Text, caption "Cantorix", the given style.
    virtual void Error(const std::string& text, unsigned style) = 0;
    // "Out of Memory", caption "Error", system-modal.
    virtual void OutOfMemory() = 0;
};

// Installs the reporter used from now on; nullptr restores the default (standard error).
// Returns the previous one. Called on the UI thread only.
ErrorReporter* SetErrorReporter(ErrorReporter* reporter);

void ReportError(const std::string& text, unsigned style = MB_ICONHAND);
void ReportOutOfMemory();
