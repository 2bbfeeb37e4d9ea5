// What the Keyboard window asks of the engine around it, given at construction: play a note,
// and put it into the take while a recording runs.
#pragma once

#include "platform/types.h"

#include <functional>

class CMidiInWnd;
class CMidiOutWnd;

class IKeyboardHost {
public:
    virtual ~IKeyboardHost() = default;
    // Sends a short message to the MIDI output at once.
    virtual void SendShortMsg(DWORD message) = 0;
    // While a recording runs, the message joins the take as if it had come from a MIDI input,
    // at the time since the recording started. Nothing otherwise.
    virtual void RecordShortMsg(DWORD message) = 0;
};

// The host over the engine's output and input windows, looked up at each note (a getter that
// answers nullptr: that side is missing and the note goes nowhere there).
class CEngineKeyboardHost final : public IKeyboardHost {
public:
    CEngineKeyboardHost(std::function<CMidiOutWnd*()> output, std::function<CMidiInWnd*()> input)
        : m_output(std::move(output)), m_input(std::move(input)) {}

    void SendShortMsg(DWORD message) override;
    void RecordShortMsg(DWORD message) override;

private:
    std::function<CMidiOutWnd*()> m_output;
    std::function<CMidiInWnd*()> m_input;
};
