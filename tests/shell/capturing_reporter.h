// Collects the messages the code under test reports, instead of showing them.
#pragma once

#include "platform/report.h"

#include <string>
#include <vector>

struct CapturingReporter final : ErrorReporter {
    std::vector<std::string> messages;
    int outOfMemory = 0;
    CapturingReporter() { m_previous = SetErrorReporter(this); }
    ~CapturingReporter() override { SetErrorReporter(m_previous); }
    void Error(const std::string& text, unsigned) override { messages.push_back(text); }
    void OutOfMemory() override { ++outOfMemory; }
    std::string Last() const { return messages.empty() ? std::string() : messages.back(); }

private:
    ErrorReporter* m_previous;
};
