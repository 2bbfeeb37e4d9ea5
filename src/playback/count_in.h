// The count-in before a recording: one measure of metronome beats on the timer thread, then
// "done" at the moment the measure ends, so the recording starts on the beat. A message target:
// the beats and the end arrive on the UI thread.
#pragma once

#include "platform/messages.h"

#include <atomic>
#include <cstdint>
#include <functional>

constexpr UINT WM_COUNTIN_BEAT = WM_USER + 6; // wParam: the beat, 0 first
constexpr UINT WM_COUNTIN_DONE = WM_USER + 7;

class CCountIn final : public CMessageTarget {
public:
    CCountIn() = default;
    ~CCountIn() override;

    // Called on the UI thread: each beat (0 is the first of the measure), and the end.
    void SetHandlers(std::function<void(int)> onBeat, std::function<void()> onDone);
    // `beats` beats `beatNs` apart, the first at once; "done" one beat after the last. FALSE
    // when the timer refuses. A count-in already running is cancelled first.
    BOOL Start(int beats, std::int64_t beatNs);
    // Nothing more arrives from the running count-in.
    void Cancel();
    bool IsRunning() const { return m_running; }

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What the timer thread reads and writes. Public for the callback only.
    struct Block {
        HWND hwnd = 0;
        int beats = 0;
        std::int64_t beatNs = 0;
        std::atomic<int> next{0};
        std::atomic<UINT> timerId{0};
        std::atomic<bool> stop{true};
        std::atomic<DWORD> chain{0};
    };

private:
    Block m_block;
    DWORD m_chain = 0;
    bool m_running = false;
    std::function<void(int)> m_onBeat;
    std::function<void()> m_onDone;
};
