#include "listener/listencb.h"

#include "recording/input_blocks.h"

extern "C" void MIDIINCALLBACK(HMIDIIN /*hmi*/, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2) {
    if (msg != LISTENCB_MIM_DATA && msg != LISTENCB_MIM_ERROR)
        return;
    auto* block = reinterpret_cast<INPUTBLOCK*>(instance);
    if (!block)
        return;
    const INPUTREC rec{block->dwDevice, DWORD(param2), DWORD(param1)};
    if (rec.dwMessage == MIDI_ACTIVE_SENSING)
        return;

    const DWORD thru =
        ThruMessage(rec.dwMessage, block->dwChannel.load(std::memory_order_relaxed));
    // Announce the send before reading the handle, so SetThruDevice can wait for it to end
    // before the old output is closed.
    block->dwThruBusy.fetch_add(1, std::memory_order_seq_cst);
    if (HMIDIOUT hmo = block->hmoThru.load(std::memory_order_seq_cst))
        midiOutShortMsg(hmo, thru);
    block->dwThruBusy.fetch_sub(1, std::memory_order_release);

    if (!block->fRecording.load(std::memory_order_acquire))
        return;
    InputRingWrite(block->ring, rec);
    PostMessage(block->hwnd, WM_USER, 0, 0);
}

extern "C" int WEP(int /*exitType*/) { return 1; }
