// The built-in synthesizer as an output device: a CFluidSynthEngine played by FluidSynth's own
// audio driver.
//
// ShortMsg puts the message into a lock-free multi-producer ring and returns; the audio thread
// takes every waiting message at the start of each buffer and then renders it (so messages
// take effect with the next audio buffer). A full ring answers MIDIERR_NOTREADY. LongMsg copies
// a whole system-exclusive message into a second ring of its own and puts a marker in its place
// among the short messages, so the audio thread applies it in order with them; a message longer
// than any the synth understands is taken without effect. Messages for a time (ShortMsgAt,
// LongMsgAt) play at once too: FluidSynth takes events only between its 64-frame blocks, and its
// audio driver's callback does not tell which JACK frame a buffer starts at, so they cannot be
// placed by frame as the JACK MIDI ports place them.
//
// When no audio driver can be opened the device still opens and accepts every message, and
// plays nothing (Silent() tells), so the program always has an output; SilenceReason() then
// tells the user why nothing is heard, unless silence was asked for (audio driver "none").
#pragma once

#include "platform/fluidsynth/fluid_engine.h"
#include "platform/midi_out.h"

#include <atomic>
#include <memory>
#include <string>

struct _fluid_audio_driver_t;

class CFluidSynthOut final : public IMidiOutPort {
public:
    // soundFont: a path, or empty for FindGeneralMidiSoundFont(); audioDriver: a FluidSynth
    // driver name, "none", or empty to try JACK (when a server runs), PipeWire, PulseAudio and
    // ALSA in turn. Null with err set only when FluidSynth itself cannot start.
    static std::unique_ptr<CFluidSynthOut> Open(const std::string& soundFont,
                                                const std::string& audioDriver, UINT& err);
    ~CFluidSynthOut() override;

    UINT ShortMsg(DWORD msg) noexcept override;
    UINT LongMsg(const BYTE* data, UINT size) noexcept override;
    UINT Reset() override { return MMSYSERR_NOERROR; }

    bool Silent() const { return m_driver == nullptr; }
    // Set when the synth is silent or has no SoundFont although sound was wanted.
    std::string SilenceReason() const override { return m_silenceReason; }
    // The audio driver in use ("" when silent), and the SoundFont ("" when none was found).
    const std::string& AudioDriver() const { return m_driverName; }
    const std::string& SoundFont() const { return m_soundFont; }

private:
    CFluidSynthOut() = default;
    static int Process(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
    bool Pop(DWORD& msg) noexcept;
    UINT Push(DWORD msg) noexcept;

    static constexpr std::size_t kRing = 4096;
    struct Cell {
        std::atomic<std::size_t> seq;
        DWORD msg;
    };
    std::unique_ptr<CFluidSynthEngine> m_engine;
    _fluid_audio_driver_t* m_driver = nullptr;
    std::string m_driverName;
    std::string m_soundFont;
    std::string m_silenceReason;
    std::unique_ptr<Cell[]> m_cells;
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::size_t m_dequeue = 0;

    // Long messages: written by one sender at a time (m_longBusy), read by the audio thread
    // when it meets their marker. FluidSynth understands no system-exclusive message longer than
    // kLongBytes (its longest, a tuning dump, has about 400 bytes).
    static constexpr std::size_t kLongCells = 32;
    static constexpr std::size_t kLongBytes = 1024;
    struct LongCell {
        UINT size;
        BYTE data[kLongBytes];
    };
    std::unique_ptr<LongCell[]> m_long;
    std::atomic_flag m_longBusy = ATOMIC_FLAG_INIT;
    std::size_t m_longWrite = 0;                        // senders, under m_longBusy
    alignas(64) std::atomic<std::size_t> m_longRead{0}; // the audio thread
};

// The audio drivers this FluidSynth offers, in its own order.
std::string FluidSynthAudioDrivers();
