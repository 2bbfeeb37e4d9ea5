// What the song model needs from the program around it. The model stays free of windows;
// the program installs these at start-up (all default to doing nothing). UI thread only.
#pragma once

#include "platform/types.h"

struct SongHooks {
    // The wait cursor around long operations on the song.
    void (*beginWaitCursor)() = nullptr;
    void (*endWaitCursor)() = nullptr;
};

SongHooks& GetSongHooks();

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
