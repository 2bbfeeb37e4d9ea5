#include "platform/fluidsynth/fluid_engine.h"

#include <fluidsynth.h>

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_logLock;
std::string g_lastError;

void KeepError(int level, const char* message, void*) {
    if (level > FLUID_ERR || !message)
        return;
    // Logging may come from the audio thread: never wait there, a lost message is fine.
    std::unique_lock lock(g_logLock, std::try_to_lock);
    if (lock.owns_lock())
        g_lastError = message;
}

void Discard(int, const char*, void*) {}

// The synth's loudness at full master volume.
constexpr double kGain = 0.5;

// Whether `body` (a system-exclusive message without F0 and F7) is `pattern`, where 0xFF in the
// pattern stands for any byte (the device number).
template <std::size_t N> bool Matches(const BYTE* body, UINT size, const BYTE (&pattern)[N]) {
    if (size != N)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (pattern[i] != 0xFF && body[i] != pattern[i])
            return false;
    return true;
}

bool Readable(const std::string& path) {
    return !path.empty() && access(path.c_str(), R_OK) == 0;
}

} // namespace

void QuietFluidSynthLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, KeepError, nullptr);
        fluid_set_log_function(FLUID_ERR, KeepError, nullptr);
        fluid_set_log_function(FLUID_WARN, Discard, nullptr);
        fluid_set_log_function(FLUID_INFO, Discard, nullptr);
        fluid_set_log_function(FLUID_DBG, Discard, nullptr);
    });
}

std::string LastFluidSynthError() {
    std::lock_guard lock(g_logLock);
    return g_lastError;
}

std::string FindGeneralMidiSoundFont(const std::string& preferred) {
    if (Readable(preferred))
        return preferred;
    if (const char* env = std::getenv("CANTORIX_SOUNDFONT"); env && Readable(env))
        return env;
    // FluidR3 sounds best; default-GM is the system's chosen General MIDI font (Debian's
    // alternatives); TimGM6mb is the small one Cantorix depends on.
    static const char* const kPlaces[] = {
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",          "/usr/share/soundfonts/default.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",        "/usr/share/sounds/sf3/default-GM.sf3",
        "/usr/share/sounds/sf3/MuseScore_General.sf3",
    };
    for (const char* p : kPlaces)
        if (Readable(p))
            return p;
    return {};
}

std::unique_ptr<CFluidSynthEngine>
CFluidSynthEngine::Create(const std::string& soundFontPath, double sampleRate, std::string* error) {
    QuietFluidSynthLog();
    std::unique_ptr<CFluidSynthEngine> engine(new CFluidSynthEngine);
    engine->m_settings = new_fluid_settings();
    if (!engine->m_settings) {
        if (error)
            *error = "FluidSynth could not be started.";
        return nullptr;
    }
    fluid_settings_setnum(engine->m_settings, "synth.sample-rate", sampleRate);
    // One thread at a time drives the synth (see the header), so its API lock is not needed.
    fluid_settings_setint(engine->m_settings, "synth.threadsafe-api", 0);
    fluid_settings_setnum(engine->m_settings, "synth.gain", kGain);
    engine->m_synth = new_fluid_synth(engine->m_settings);
    if (!engine->m_synth) {
        if (error)
            *error = "FluidSynth could not be started.";
        return nullptr;
    }
    double rate = sampleRate;
    fluid_settings_getnum(engine->m_settings, "synth.sample-rate", &rate);
    engine->m_sampleRate = rate;
    if (!soundFontPath.empty()) {
        if (fluid_synth_sfload(engine->m_synth, soundFontPath.c_str(), 1) == FLUID_FAILED) {
            if (error)
                *error = "The SoundFont \"" + soundFontPath + "\" could not be loaded.";
            return nullptr;
        }
        engine->m_soundFont = soundFontPath;
    }
    return engine;
}

CFluidSynthEngine::~CFluidSynthEngine() {
    if (m_synth)
        delete_fluid_synth(m_synth);
    if (m_settings)
        delete_fluid_settings(m_settings);
}

void CFluidSynthEngine::ShortMsg(DWORD msg) {
    const int status = int(msg & 0xFF);
    const int chan = status & 0x0F;
    const int d1 = int((msg >> 8) & 0x7F);
    const int d2 = int((msg >> 16) & 0x7F);
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(m_synth, chan, d1);
        break;
    case 0x90:
        if (d2 == 0)
            fluid_synth_noteoff(m_synth, chan, d1);
        else
            fluid_synth_noteon(m_synth, chan, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(m_synth, chan, d1, d2);
        break;
    case 0xB0:
        fluid_synth_cc(m_synth, chan, d1, d2);
        break;
    case 0xC0:
        fluid_synth_program_change(m_synth, chan, d1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(m_synth, chan, d1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(m_synth, chan, d1 | (d2 << 7));
        break;
    case 0xF0:
        if (status == 0xFF)
            fluid_synth_system_reset(m_synth);
        break; // other system messages mean nothing to a synth
    default:
        break;
    }
}

bool CFluidSynthEngine::LongMsg(const BYTE* data, UINT size) {
    if (!data || size < 3 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return false; // not a whole system-exclusive message: nothing a synth acts on
    const BYTE* body = data + 1;
    const UINT n = size - 2;
    // FluidSynth knows the General MIDI system on, but resets neither for GS nor for XG and has
    // no master volume: those are done here. Any device number is taken, as the synth is the
    // only device on its port.
    static constexpr BYTE kGsReset[] = {0x41, 0xFF, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41};
    static constexpr BYTE kXgSystemOn[] = {0x43, 0xFF, 0x4C, 0x00, 0x00, 0x7E, 0x00};
    static constexpr BYTE kXgReset[] = {0x43, 0xFF, 0x4C, 0x00, 0x00, 0x7F, 0x00};
    static constexpr BYTE kGmMasterVolume[] = {0x7F, 0xFF, 0x04, 0x01, 0xFF, 0xFF};
    static constexpr BYTE kGsMasterVolume[] = {0x41, 0xFF, 0x42, 0x12, 0x40,
                                               0x00, 0x04, 0xFF, 0xFF};
    if (Matches(body, n, kGsReset) || (Matches(body, n, kXgSystemOn) && (body[1] & 0xF0) == 0x10) ||
        (Matches(body, n, kXgReset) && (body[1] & 0xF0) == 0x10)) {
        fluid_synth_system_reset(m_synth);
        fluid_synth_set_gain(m_synth, float(kGain));
        return true;
    }
    if (Matches(body, n, kGmMasterVolume)) {
        const int volume = (body[4] & 0x7F) | (body[5] & 0x7F) << 7;
        fluid_synth_set_gain(m_synth, float(kGain * volume / 16383.0));
        return true;
    }
    if (Matches(body, n, kGsMasterVolume)) {
        fluid_synth_set_gain(m_synth, float(kGain * (body[7] & 0x7F) / 127.0));
        return true;
    }
    int handled = 0;
    const bool ok = fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(body), int(n), nullptr,
                                      nullptr, &handled, 0) == FLUID_OK;
    // The General MIDI system on resets the master volume too.
    if (ok && handled && n >= 4 && body[0] == 0x7E && body[2] == 0x09 &&
        (body[3] == 0x01 || body[3] == 0x03))
        fluid_synth_set_gain(m_synth, float(kGain));
    return ok;
}

bool CFluidSynthEngine::Render(float* left, float* right, int frames) {
    return fluid_synth_write_float(m_synth, frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool CFluidSynthEngine::RenderS16(std::int16_t* interleaved, int frames) {
    return fluid_synth_write_s16(m_synth, frames, interleaved, 0, 2, interleaved, 1, 2) == FLUID_OK;
}
