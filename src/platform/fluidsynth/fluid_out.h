// The built-in synthesizer as an output device: a CFluidSynthEngine played by FluidSynth's own
// audio driver.
//
// ShortMsg puts the message into a lock-free multi-producer ring and returns; the audio thread
// takes every waiting message at the start of each buffer and then renders it (so messages
// take effect with the next audio buffer). A full ring answers MIDIERR_NOTREADY. LongMsg copies
// a whole system-exclusive message into a second ring of its own and puts a marker in its place
// among the short messages, so the audio thread applies it in order with them; a message longer
// than any the synth understands is taken without effect.
//
// On JACK audio the synth plays messages for a time (ShortMsgAt, LongMsgAt) as the JACK MIDI
// ports do: timed on the server's frames (PortClockNs), a look-ahead after their time, through
// the same queue (CJackOutQueue), and every message goes through that queue so they keep their
// order. The audio callback, which JACK runs, renders its period in 64-frame blocks, the synth's
// own, and applies each message before the block nearest its frame: FluidSynth applies events
// only between blocks, so a message lands within half a block (0.67 ms at 48 kHz) of its frame.
// On other audio drivers messages for a time play at once: their callbacks do not say which
// frame of the sound card a buffer starts at.
//
// When no audio driver can be opened the device still opens and accepts every message, and
// plays nothing (Silent() tells), so the program always has an output; SilenceReason() then
// tells the user why nothing is heard, unless silence was asked for (audio driver "none").
#pragma once

#include "platform/fluidsynth/fluid_engine.h"
#include "platform/jack/jack_ports.h"
#include "platform/jack/jack_timing.h"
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
    // On JACK audio the server's frames are read through our JACK client `jackClient`.
    static std::unique_ptr<CFluidSynthOut> Open(const std::string& soundFont,
                                                const std::string& audioDriver, UINT& err,
                                                const std::string& jackClient = "Cantorix");
    ~CFluidSynthOut() override;

    UINT ShortMsg(DWORD msg) noexcept override;
    UINT LongMsg(const BYTE* data, UINT size) noexcept override;
    UINT ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept override;
    UINT LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept override;
    std::int64_t LookAheadNs() const noexcept override;
    std::int64_t PortClockNs(std::int64_t timeNs) const noexcept override;
    std::int64_t ProgramClockNs(std::int64_t portNs) const noexcept override;
    DWORD TakeLateCount() noexcept override;
    bool PlayedAll() const noexcept override { return !m_timed || m_timed->Idle(); }
    // On JACK audio: what waits for its frame plays at once, without its note-ons.
    UINT Reset() override;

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
    // Back to messages at once (a driver other than JACK's, or none).
    void DropTiming() noexcept;
    // On JACK audio: a message's bytes into the timed queue, at once or for a time.
    UINT SendTimed(const BYTE* bytes, std::size_t size, const std::int64_t* timeNs) noexcept;
    // The audio thread, on JACK audio: renders the period block by block with the messages of
    // the timed queue applied at their frames.
    int ProcessTimed(int len, int nfx, float* fx[], int nout, float* out[]) noexcept;
    void Apply(const BYTE* bytes, std::size_t size) noexcept;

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

    // On JACK audio (null otherwise): the server's frame clock and the queue of every message.
    std::shared_ptr<IJackFrameClock> m_frames;
    std::unique_ptr<CJackOutQueue> m_timed;
    std::unique_ptr<CJackEventBuffer> m_period; // the audio thread's: this period's messages
    std::atomic_flag m_longBusy = ATOMIC_FLAG_INIT;
    std::size_t m_longWrite = 0;                        // senders, under m_longBusy
    alignas(64) std::atomic<std::size_t> m_longRead{0}; // the audio thread
};

// The audio drivers this FluidSynth offers, in its own order.
std::string FluidSynthAudioDrivers();
