/*
 * Forwards test input to whatever handle an open source published, with or without a caller-given
 * time stamp; while nothing is open, sends do nothing.
 */
#include "platform/test/test_midi_in.h"

#include "platform/midi_backend.h"

void CTestMidiIn::Send(DWORD msg, DWORD timeMs) {
    if (CMidiInHandle* h = m_handle.load(std::memory_order_acquire))
        h->DeliverAt(msg, timeMs);
}

void CTestMidiIn::SendNow(DWORD msg) {
    if (CMidiInHandle* h = m_handle.load(std::memory_order_acquire))
        h->Deliver(msg);
}
