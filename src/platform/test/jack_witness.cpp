/*
 * Thin wrappers over the JACK client API for test witnesses, plus helpers that list ports, wire
 * the synthesizer's audio outputs, sum audio energy and open our output by its device-list name.
 */
#include "platform/test/jack_witness.h"

#include "platform/midi_devices.h"

bool CJackTestClient::Open(const char* name) {
    Close();
    jack_status_t status{};
    // JackNoStartServer makes the open fail instead of launching a server when none runs; the
    // returned status is not examined.
    m_client = jack_client_open(name, JackNoStartServer, &status);
    return m_client != nullptr;
}

jack_port_t* CJackTestClient::AddPort(const char* name, const char* type, unsigned long flags) {
    return m_client ? jack_port_register(m_client, name, type, flags, 0) : nullptr;
}

bool CJackTestClient::Activate(JackProcessCallback process, void* arg) {
    if (!m_client)
        return false;
    if (process && jack_set_process_callback(m_client, process, arg) != 0)
        return false;
    return jack_activate(m_client) == 0;
}

void CJackTestClient::CountXruns(std::atomic<int>* counter) {
    jack_set_xrun_callback(
        m_client,
        [](void* arg) {
            static_cast<std::atomic<int>*>(arg)->fetch_add(1);
            return 0;
        },
        counter);
}

void CJackTestClient::Close() {
    if (m_client)
        jack_client_close(m_client);
    m_client = nullptr;
}

std::vector<std::string> FindPorts(jack_client_t* client, const char* pattern, const char* type,
                                   unsigned long flags) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, pattern, type, flags)) {
        // jack_get_ports returns a null-terminated array, or null when nothing matches, and the
        // array must be released with jack_free.
        for (int i = 0; ports[i]; ++i)
            names.emplace_back(ports[i]);
        jack_free(ports);
    }
    return names;
}

bool ConnectSynthTo(jack_client_t* client, const std::string& to) {
    const std::vector<std::string> synth =
        FindPorts(client, "^Cantorix Synth", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (const std::string& port : synth)
        jack_connect(client, port.c_str(), to.c_str());
    return !synth.empty();
}

void CAudioEnergy::Add(jack_port_t* audio, jack_nframes_t frames) {
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(audio, frames));
    double e = 0;
    for (jack_nframes_t i = 0; i < frames; ++i)
        e += double(samples[i]) * samples[i];
    // This is a plain load then store, not an atomic add, which is correct only while the process
    // callback is the sole writer.
    m_sum.store(m_sum.load(std::memory_order_relaxed) + e, std::memory_order_relaxed);
}

UINT OpenJackOutput(const std::string& port, HMIDIOUT* h) {
    const auto dev = FindMidiOutDevice(JackDeviceName(port));
    if (!dev)
        return MMSYSERR_BADDEVICEID;
    return midiOutOpen(h, *dev, 0, 0, 0);
}
