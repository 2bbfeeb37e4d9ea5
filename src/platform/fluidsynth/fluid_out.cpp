#include "platform/fluidsynth/fluid_out.h"

#include "platform/jack/jack_ports.h"
#include "platform/midi_backend.h"

#include <fluidsynth.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// In the short-message ring: the next long message is due here. Not a message ShortMsg takes.
constexpr DWORD kLongMarker = 0xF0;

void CollectOption(void* data, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(data)->push_back(option);
}

std::vector<std::string> AvailableDrivers() {
    std::vector<std::string> names;
    fluid_settings_t* settings = new_fluid_settings();
    if (settings) {
        fluid_settings_foreach_option(settings, "audio.driver", &names, CollectOption);
        delete_fluid_settings(settings);
    }
    return names;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s)
            return true;
    return false;
}

// JACK runs at the server's rate; the synth must render at it too.
double JackRate() {
    jack_status_t status{};
    jack_client_t* c = jack_client_open("cantorix-probe", JackNoStartServer, &status);
    if (!c)
        return 0;
    const double rate = jack_get_sample_rate(c);
    jack_client_close(c);
    return rate;
}

} // namespace

std::string FluidSynthAudioDrivers() {
    std::string out;
    for (const auto& d : AvailableDrivers())
        out += (out.empty() ? "" : ", ") + d;
    return out;
}

std::unique_ptr<CFluidSynthOut> CFluidSynthOut::Open(const std::string& soundFont,
                                                     const std::string& audioDriver, UINT& err,
                                                     const std::string& jackClient) {
    QuietFluidSynthLog();
    std::string wanted = audioDriver;
    if (wanted.empty())
        if (const char* env = std::getenv("CANTORIX_AUDIO_DRIVER"))
            wanted = env;

    std::vector<std::string> order;
    const std::vector<std::string> available = AvailableDrivers();
    if (wanted == "none") {
        // silent on request
    } else if (!wanted.empty()) {
        // An unknown name would make FluidSynth fall back to its default driver, and a JACK
        // driver without a server could start one: both are left silent instead.
        if (Contains(available, wanted) && (wanted != "jack" || JackServerRunning()))
            order.push_back(wanted);
    } else {
        // JACK only when its server already runs: FluidSynth's JACK driver could otherwise
        // start a server of its own.
        if (Contains(available, "jack") && JackServerRunning())
            order.push_back("jack");
        for (const char* d : {"pipewire", "pulseaudio", "alsa"})
            if (Contains(available, d))
                order.push_back(d);
    }

    std::unique_ptr<CFluidSynthOut> out(new CFluidSynthOut);
    out->m_cells.reset(new Cell[kRing]);
    out->m_long.reset(new LongCell[kLongCells]);
    for (std::size_t i = 0; i < kRing; ++i)
        out->m_cells[i].seq.store(i, std::memory_order_relaxed);

    const std::string sf = FindGeneralMidiSoundFont(soundFont);
    out->m_soundFont = sf;
    for (std::size_t i = 0; i <= order.size(); ++i) {
        const bool last = i == order.size(); // no driver opened: a silent engine
        const std::string driver = last ? std::string() : order[i];
        double rate = 44100.0;
        if (driver == "jack") {
            rate = JackRate();
            if (rate <= 0)
                continue;
        }
        std::string error;
        // Silent: the engine only stands in, no need to load the SoundFont.
        auto engine = CFluidSynthEngine::Create(last ? std::string() : sf, rate, &error);
        if (!engine && !sf.empty())
            engine = CFluidSynthEngine::Create({}, rate, &error); // a broken SoundFont: silence
        if (!engine) {
            err = MMSYSERR_NODRIVER;
            return nullptr;
        }
        out->m_engine = std::move(engine);
        if (!last && out->m_engine->SoundFont().empty())
            out->m_soundFont.clear();
        if (last)
            break;
        fluid_settings_t* settings = out->m_engine->Settings();
        fluid_settings_setstr(settings, "audio.driver", driver.c_str());
        if (driver == "jack") {
            fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
            fluid_settings_setstr(settings, "audio.jack.id", "Cantorix Synth");
            // Timed on the server's frames; without our client to read them, at once. Set up
            // before the driver, whose audio thread reads it from its first period.
            try {
                if ((out->m_frames = OpenJackFrameClock(jackClient))) {
                    out->m_timed = std::make_unique<CJackOutQueue>();
                    out->m_period = std::make_unique<CJackEventBuffer>();
                }
            } catch (const std::bad_alloc&) {
                out->DropTiming();
            }
        }
        // About 6 ms buffers at 44.1 kHz: short enough for playing live.
        fluid_settings_setint(settings, "audio.period-size", 256);
        fluid_settings_setint(settings, "audio.periods", 2);
        out->m_driver = new_fluid_audio_driver2(settings, &CFluidSynthOut::Process, out.get());
        if (out->m_driver) {
            out->m_driverName = driver;
            break;
        }
        out->m_engine.reset();
        out->DropTiming(); // the next driver tried is not JACK's, or there is none
    }
    if (wanted != "none") {
        if (!out->m_driver)
            out->m_silenceReason = "The built-in synthesizer found no audio output, so nothing "
                                   "will be heard. Check the sound system, or choose another "
                                   "output device.";
        else if (out->m_soundFont.empty())
            out->m_silenceReason = "The built-in synthesizer has no General MIDI SoundFont, so "
                                   "nothing will be heard. Install one, or choose another output "
                                   "device.";
    }
    err = MMSYSERR_NOERROR;
    return out;
}

CFluidSynthOut::~CFluidSynthOut() {
    // What was sent last (a reset's note offs) is still played, unless the server stalls.
    if (m_driver && m_timed) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!m_timed->Idle() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_driver)
        delete_fluid_audio_driver(m_driver); // joins the audio thread
}

void CFluidSynthOut::DropTiming() noexcept {
    m_frames.reset();
    m_timed.reset();
    m_period.reset();
}

UINT CFluidSynthOut::SendTimed(const BYTE* bytes, std::size_t size,
                               const std::int64_t* timeNs) noexcept {
    return timeNs ? m_timed->SendAt(*timeNs + m_frames->LookAheadNs(), bytes, size)
                  : m_timed->SendNow(bytes, size);
}

UINT CFluidSynthOut::ShortMsgAt(DWORD msg, std::int64_t timeNs) noexcept {
    if (!m_timed)
        return ShortMsg(msg);
    BYTE bytes[3];
    const int size = ShortMsgBytes(msg, bytes);
    return size > 0 ? SendTimed(bytes, std::size_t(size), &timeNs) : MMSYSERR_INVALPARAM;
}

UINT CFluidSynthOut::LongMsgAt(const BYTE* data, UINT size, std::int64_t timeNs) noexcept {
    if (!m_timed)
        return LongMsg(data, size);
    if (!data || size == 0)
        return MMSYSERR_INVALPARAM;
    if (size > kLongBytes || size < 3 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return MMSYSERR_NOERROR; // nothing the synth could act on (see LongMsg)
    return SendTimed(data, size, &timeNs);
}

std::int64_t CFluidSynthOut::LookAheadNs() const noexcept {
    return m_frames ? m_frames->LookAheadNs() : 0;
}

std::int64_t CFluidSynthOut::PortClockNs(std::int64_t timeNs) const noexcept {
    return m_frames ? m_frames->FrameClockNs(timeNs) : timeNs;
}

std::int64_t CFluidSynthOut::ProgramClockNs(std::int64_t portNs) const noexcept {
    return m_frames ? m_frames->ProgramClockNs(portNs) : portNs;
}

DWORD CFluidSynthOut::TakeLateCount() noexcept {
    return m_timed ? m_timed->TakeLate() + m_timed->TakeLost() : 0;
}

UINT CFluidSynthOut::Reset() {
    if (m_timed)
        m_timed->FlushTimed();
    return MMSYSERR_NOERROR;
}

UINT CFluidSynthOut::ShortMsg(DWORD msg) noexcept {
    if ((msg & 0xFF) == 0xF0)
        return MMSYSERR_INVALPARAM; // the start of a long message, not a short one
    if (!m_driver)
        return MMSYSERR_NOERROR; // silent: accepted, nothing to play it
    if (m_timed) {
        // In order with the messages for a time, through their queue.
        BYTE bytes[3];
        const int size = ShortMsgBytes(msg, bytes);
        return size > 0 ? SendTimed(bytes, std::size_t(size), nullptr) : MMSYSERR_INVALPARAM;
    }
    return Push(msg);
}

UINT CFluidSynthOut::LongMsg(const BYTE* data, UINT size) noexcept {
    if (!data || size == 0)
        return MMSYSERR_INVALPARAM;
    // Silent, or nothing the synth could act on: taken without effect, as a synth ignores a
    // message it does not understand.
    if (!m_driver || size > kLongBytes || size < 3 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return MMSYSERR_NOERROR;
    if (m_timed)
        return SendTimed(data, size, nullptr);
    return SendExclusively(m_longBusy, [&]() -> UINT {
        if (m_longWrite - m_longRead.load(std::memory_order_acquire) >= kLongCells)
            return MIDIERR_NOTREADY;
        LongCell& cell = m_long[m_longWrite % kLongCells];
        cell.size = size;
        std::memcpy(cell.data, data, size);
        // The marker publishes the cell; without it the cell is written again next time.
        const UINT r = Push(kLongMarker);
        if (r == MMSYSERR_NOERROR)
            ++m_longWrite;
        return r;
    });
}

UINT CFluidSynthOut::Push(DWORD msg) noexcept {
    std::size_t pos = m_enqueue.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & (kRing - 1)];
        const std::size_t seq = cell.seq.load(std::memory_order_acquire);
        const std::intptr_t diff = std::intptr_t(seq) - std::intptr_t(pos);
        if (diff == 0) {
            if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.msg = msg;
                cell.seq.store(pos + 1, std::memory_order_release);
                return MMSYSERR_NOERROR;
            }
        } else if (diff < 0) {
            return MIDIERR_NOTREADY; // the audio thread is behind
        } else {
            pos = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool CFluidSynthOut::Pop(DWORD& msg) noexcept {
    Cell& cell = m_cells[m_dequeue & (kRing - 1)];
    if (cell.seq.load(std::memory_order_acquire) != m_dequeue + 1)
        return false;
    msg = cell.msg;
    cell.seq.store(m_dequeue + kRing, std::memory_order_release);
    ++m_dequeue;
    return true;
}

// The audio thread: FluidSynth's synthesis context.
void CFluidSynthOut::Apply(const BYTE* bytes, std::size_t size) noexcept {
    if (bytes[0] == 0xF0)
        m_engine->LongMsg(bytes, UINT(size));
    else
        m_engine->ShortMsg(DWORD(bytes[0]) | DWORD(size > 1 ? bytes[1] : 0) << 8 |
                           DWORD(size > 2 ? bytes[2] : 0) << 16);
}

int CFluidSynthOut::ProcessTimed(int len, int nfx, float* fx[], int nout, float* out[]) noexcept {
    constexpr int kBlock = 64; // FluidSynth's block: events take effect between blocks
    const std::int64_t first = m_frames->PeriodFirstFrame();
    m_period->Clear();
    m_timed->Process(JackFrameClockCycle(first, std::uint32_t(len), m_frames->Rate()), *m_period);
    fluid_synth_t* synth = m_engine->Synth();
    std::size_t next = 0;
    int result = FLUID_OK;
    for (int at = 0; at < len; at += kBlock) {
        const int n = std::min(kBlock, len - at);
        // The messages nearer this block's start than the next one's; the rest of the last
        // block's go before the next period's first.
        while (next < m_period->Count() &&
               (*m_period)[next].offset < std::uint32_t(at + kBlock / 2)) {
            const CJackEventBuffer::Event& e = (*m_period)[next++];
            Apply(m_period->Bytes(e), e.size);
        }
        float* o[8];
        float* f[8];
        const int no = std::min(nout, 8), nf = std::min(nfx, 8);
        for (int i = 0; i < no; ++i)
            o[i] = out[i] + at;
        for (int i = 0; i < nf; ++i)
            f[i] = fx[i] + at;
        if (nf == 0 && no >= 2) {
            float* fxb[4] = {o[0], o[1], o[0], o[1]};
            result = fluid_synth_process(synth, n, 4, fxb, no, o);
        } else {
            result = fluid_synth_process(synth, n, nf, f, no, o);
        }
        if (result != FLUID_OK)
            return result;
    }
    while (next < m_period->Count()) {
        const CJackEventBuffer::Event& e = (*m_period)[next++];
        Apply(m_period->Bytes(e), e.size);
    }
    return result;
}

int CFluidSynthOut::Process(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* self = static_cast<CFluidSynthOut*>(data);
    if (self->m_timed)
        return self->ProcessTimed(len, nfx, fx, nout, out);
    DWORD msg;
    while (self->Pop(msg)) {
        if (msg != kLongMarker) {
            self->m_engine->ShortMsg(msg);
            continue;
        }
        const std::size_t read = self->m_longRead.load(std::memory_order_relaxed);
        const LongCell& cell = self->m_long[read % kLongCells];
        self->m_engine->LongMsg(cell.data, cell.size);
        self->m_longRead.store(read + 1, std::memory_order_release);
    }
    fluid_synth_t* synth = self->m_engine->Synth();
    if (nfx == 0 && nout >= 2) {
        // Drivers without effect buffers: mix reverb and chorus into the dry output.
        float* fxb[4] = {out[0], out[1], out[0], out[1]};
        return fluid_synth_process(synth, len, 4, fxb, nout, out);
    }
    return fluid_synth_process(synth, len, nfx, fx, nout, out);
}
