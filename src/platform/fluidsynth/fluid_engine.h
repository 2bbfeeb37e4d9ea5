// The built-in synthesizer: FluidSynth with a General MIDI SoundFont.
//
// CFluidSynthEngine is the bare synth, without an audio driver: whoever calls Render pulls the
// samples, so the "render" command can turn a song into audio sample-accurately. It is not
// thread-safe: ShortMsg and Render belong to one thread at a time (FluidSynth's "synthesis
// context").
//
// Why the output device does not call FluidSynth from the timer thread: FluidSynth's event
// functions (noteon, cc, ...) are thread-safe through a mutex that the audio thread also holds
// while it renders each buffer, so a caller may wait for a whole buffer. The device therefore
// queues short messages in a lock-free ring, and the audio thread applies them at the start of
// each buffer before rendering it (see fluid_out.h).
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

class CFluidSynthEngine {
public:
    // A synth at `sampleRate` with the SoundFont at `soundFontPath` (empty: none, the synth then
    // plays silence). Null with *error set when FluidSynth or the SoundFont fails.
    static std::unique_ptr<CFluidSynthEngine> Create(const std::string& soundFontPath,
                                                     double sampleRate = 44100.0,
                                                     std::string* error = nullptr);
    ~CFluidSynthEngine();
    CFluidSynthEngine(const CFluidSynthEngine&) = delete;
    CFluidSynthEngine& operator=(const CFluidSynthEngine&) = delete;

    // Applies a short message at once (takes effect in the next rendered sample).
    void ShortMsg(DWORD msg);
    // Applies a whole system-exclusive message, F0 ... F7: the General MIDI, GS and XG resets,
    // the General MIDI and GS master volume, and whatever else FluidSynth understands (such as
    // tuning). False when the bytes are not a whole message or FluidSynth rejected it; a
    // message it does not know is taken without effect (true).
    bool LongMsg(const BYTE* data, UINT size);
    // Stereo, non-interleaved, `frames` samples into each buffer (overwritten).
    bool Render(float* left, float* right, int frames);
    // Interleaved 16-bit stereo, 2 * frames values.
    bool RenderS16(std::int16_t* interleaved, int frames);
    double SampleRate() const { return m_sampleRate; }
    const std::string& SoundFont() const { return m_soundFont; }

    // For the audio driver that runs this engine (fluid_out.cpp).
    _fluid_hashtable_t* Settings() const { return m_settings; }
    _fluid_synth_t* Synth() const { return m_synth; }

private:
    CFluidSynthEngine() = default;
    _fluid_hashtable_t* m_settings = nullptr;
    _fluid_synth_t* m_synth = nullptr;
    double m_sampleRate = 44100.0;
    std::string m_soundFont;
};

// The General MIDI SoundFont to use: `preferred` when it names a readable file, else
// CANTORIX_SOUNDFONT, else the first of the system's usual places that exists; empty if none.
std::string FindGeneralMidiSoundFont(const std::string& preferred = {});

// Quiets FluidSynth's own logging (its messages would reach standard error); last error kept.
void QuietFluidSynthLog();
std::string LastFluidSynthError();
