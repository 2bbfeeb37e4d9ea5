// Posted messages: any thread posts to a message target by handle; the UI thread (or the
// command-line tool's loop) drains the mailbox and dispatches each message to its target.
//
// PostMessage never allocates, locks or blocks: a fixed-capacity lock-free mailbox and an
// eventfd wake-up. It is safe to call from the timer thread and MIDI input threads.
#pragma once

#include "platform/types.h"

#include <cstddef>

// Messages that may wait in the mailbox at once; PostMessage answers FALSE beyond that.
constexpr std::size_t kMailboxCapacity = 4096;

// A receiver of posted messages (the invisible "MidiOut Window" and "MidiIn Window" are such
// targets). Registers on construction, unregisters on destruction; handles are never reused
// during a run, so a late message to a destroyed target is dropped, not misdelivered.
// Create and destroy targets on the draining thread.
class CMessageTarget {
public:
    CMessageTarget();
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    HWND GetSafeHwnd() const { return m_hwnd; }
    // Runs on the draining thread.
    virtual void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND m_hwnd;
};

// Queues a message for its target and returns at once. FALSE when the mailbox is full or the
// handle was never issued (0 included). Any thread; real-time safe. Messages from one thread
// are delivered in the order that thread posted them.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A file descriptor that becomes readable when messages are waiting (watch it with a
// QSocketNotifier or poll()).
int GetMessageWakeFd();
// Dispatches every message waiting when called to its target, in posting order; returns how
// many reached a target (messages to destroyed targets are dropped). The draining thread only:
// one thread drains during a run.
int DispatchPostedMessages();
// Waits up to timeoutMs (-1: for ever) for posted messages, then dispatches them.
int WaitAndDispatchMessages(int timeoutMs);
