/*
 * Every error report goes through one global reporter pointer. It starts at a built-in writer to
 * standard error, and SetErrorReporter swaps it and returns the old one.
 */
#include "platform/report.h"

#include <cstdio>

namespace {

struct StderrReporter final : ErrorReporter {
    // The style is ignored here; only the text is printed.
    void Error(const std::string& text, unsigned) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void OutOfMemory() override { std::fprintf(stderr, "Out of Memory\n"); }
};

StderrReporter g_stderrReporter;
ErrorReporter* g_reporter = &g_stderrReporter;

} // namespace

ErrorReporter* SetErrorReporter(ErrorReporter* reporter) {
    ErrorReporter* old = g_reporter;
    g_reporter = reporter ? reporter : &g_stderrReporter;
    return old;
}

void ReportError(const std::string& text, unsigned style) {
    g_reporter->Error(text, style);
}

void ReportOutOfMemory() {
    g_reporter->OutOfMemory();
}
