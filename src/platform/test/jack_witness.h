// What the tests and benchmarks on a real JACK server share. Each runs a client of its own, a
// witness, that plays the other side of our ports: it notes what reaches its input ports and
// plays into ours. A witness's process callback runs on JACK's thread, so it keeps what it
// notes in storage allocated up front and never blocks.
#pragma once

#include "platform/midi_out.h"
#include "platform/tsan_annotations.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A client on the JACK server that is running (it never starts one), closed when this goes.
// Declare it as the last member of the witness whose process callback it runs: members go in
// reverse order, so the client closes, and its callback stops, before the storage the callback
// writes into.
class CJackTestClient {
public:
    CJackTestClient() = default;
    CJackTestClient(const CJackTestClient&) = delete;
    CJackTestClient& operator=(const CJackTestClient&) = delete;
    ~CJackTestClient() { Close(); }

    bool Open(const char* name);
    // A port of `type` (JACK_DEFAULT_MIDI_TYPE or JACK_DEFAULT_AUDIO_TYPE) with `flags`
    // (JackPortIsInput or JackPortIsOutput); nullptr when JACK refuses it.
    jack_port_t* AddPort(const char* name, const char* type, unsigned long flags);
    // Runs `process` once a period from now on; without one the client only holds its ports.
    bool Activate(JackProcessCallback process = nullptr, void* arg = nullptr);
    // Counts the server's xruns into `counter` (before Activate).
    void CountXruns(std::atomic<int>* counter);
    void Close();

    jack_client_t* Get() const { return m_client; }
    std::string Name() const { return jack_get_client_name(m_client); }
    // The full name of this client's port `port`.
    std::string PortName(const std::string& port) const { return Name() + ":" + port; }
    double Rate() const { return jack_get_sample_rate(m_client); }

private:
    jack_client_t* m_client = nullptr;
};

// The full names of the ports that jack_get_ports finds for the same arguments.
std::vector<std::string> FindPorts(jack_client_t* client, const char* pattern, const char* type,
                                   unsigned long flags);

// Connects every audio output of the built-in synthesizer's JACK client to the port `to`;
// false when the synthesizer has none.
bool ConnectSynthTo(jack_client_t* client, const std::string& to);

// Calls `take(event)` for each MIDI event that reached `port` in this period, in order. The
// event's bytes lie in the buffer of the client before this one in JACK's graph: copy them out
// with CopyEventBytes.
template <class Take> void ForEachMidiEvent(jack_port_t* port, jack_nframes_t frames, Take take) {
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t n = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < n; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) == 0)
            take(ev);
    }
}

// Copies the first `size` bytes of an event. JACK hands port buffers from client to client
// with synchronization that ThreadSanitizer does not see.
inline void CopyEventBytes(const jack_midi_event_t& ev, void* to, std::size_t size) {
    [[maybe_unused]] CUnseenHandOff handOff;
    std::memcpy(to, ev.buffer, size);
}

// What reached an audio input so far, as the sum of the squares of its samples. Only the
// process callback adds.
class CAudioEnergy {
public:
    void Add(jack_port_t* audio, jack_nframes_t frames);
    double Get() const { return m_sum.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_sum{0};
};

// The name of the JACK port `port` ("client:port") in our device lists.
inline std::string JackDeviceName(const std::string& port) {
    return "JACK: " + port;
}

// Opens our output towards the JACK port `port` ("client:port"), found by its device name in
// the lists as last scanned: MMSYSERR_BADDEVICEID when they do not have it.
UINT OpenJackOutput(const std::string& port, HMIDIOUT* h);

// Polls `done` until it holds, or `timeout` passes (then false): for what JACK and the other
// threads do in their own time.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
