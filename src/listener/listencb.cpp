#include "listener/listencb.h"

#include "platform/messages.h"
#include "rtshared/input_ring.h"

extern "C" void MIDIINCALLBACK(HMIDIIN /*hmi*/, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2) {
    if (msg != MIM_DATA && msg != MIM_ERROR)
        return;
    auto* block = reinterpret_cast<INPUTBLOCK*>(instance);
    if (!block)
        return;
    // A local record: several devices may be in here at the same moment.
    const INPUTREC rec{block->dwDevice, MidiInStampMs(param2), DWORD(param1),
                       MidiInStampFraction(param2) % 1000000};
    if (rec.dwMessage == MIDI_ACTIVE_SENSING)
        return;

    const DWORD thru = ThruMessage(rec.dwMessage, block->dwChannel.load(std::memory_order_relaxed));
    // Announce the send before reading the handle, so that the input window can wait for it
    // to end before the old output is closed.
    block->dwThruBusy.fetch_add(1, std::memory_order_seq_cst);
    if (HMIDIOUT hmo = block->hmoThru.load(std::memory_order_seq_cst))
        midiOutShortMsg(hmo, thru);
    block->dwThruBusy.fetch_sub(1, std::memory_order_release);

    if (!block->fRecording.load(std::memory_order_acquire) &&
        !block->fMonitor.load(std::memory_order_acquire))
        return;
    InputRingWrite(block->lpRing, rec);
    // One WM_USER on its way is enough: the input window clears fPosted before it reads, so
    // it reads this record either in the pending round or in the one this post starts. A
    // flood of input thus cannot fill the mailbox that the playback's messages share.
    if (block->fPosted.exchange(1, std::memory_order_acq_rel) == 0 &&
        !PostMessage(block->hwnd, WM_USER, 0, 0))
        block->fPosted.store(0, std::memory_order_release);
}
