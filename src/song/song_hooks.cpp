/*
 * Keeps one program-wide hook table; CWaitCursor calls its begin and end hooks only when they are
 * set.
 */
#include "song/song_hooks.h"

SongHooks& GetSongHooks() {
    static SongHooks hooks;
    return hooks;
}

CWaitCursor::CWaitCursor() {
    if (auto f = GetSongHooks().beginWaitCursor)
        f();
}

CWaitCursor::~CWaitCursor() {
    if (auto f = GetSongHooks().endWaitCursor)
        f();
}
