#include "render/song_render.h"

#include "platform/engine_error.h"
#include "platform/fluidsynth/fluid_engine.h"
#include "platform/messages.h"
#include "platform/midi_out.h"
#include "platform/sim_timer.h"
#include "playback/midi_out_wnd.h"
#include "song/musical_time.h"
#include "song/song.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

constexpr int kBlockFrames = 4096;

// The synthesizer as the playback window's output device, on the rendering thread.
class CRenderPort final : public IMidiOutPort {
public:
    explicit CRenderPort(CFluidSynthEngine& engine) : m_engine(engine) {}
    UINT ShortMsg(DWORD msg) noexcept override {
        m_engine.ShortMsg(msg);
        return MMSYSERR_NOERROR;
    }
    // The synth acts on the system-exclusive messages it understands (resets, master volume)
    // and takes the others without effect, as the output device does.
    UINT LongMsg(const BYTE* data, UINT size) noexcept override {
        if (!data || size == 0)
            return MMSYSERR_INVALPARAM;
        m_engine.LongMsg(data, size);
        return MMSYSERR_NOERROR;
    }
    UINT Reset() override {
        for (BYTE ch = 0; ch < 16; ++ch) {
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 64, 0));  // sustain off
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 123, 0)); // all notes off
            m_engine.ShortMsg(MakeShortMsg(BYTE(0xB0 | ch), 121, 0)); // reset controllers
        }
        return MMSYSERR_NOERROR;
    }

private:
    CFluidSynthEngine& m_engine;
};

// The frame's part during a render: beats click when the metronome is wanted, the end of the
// song stops the transport.
class CRenderListener final : public IPlaybackListener {
public:
    CRenderListener(CSong& song, CMidiOutWnd& wnd, CFluidSynthEngine& engine)
        : m_song(song), m_wnd(wnd), m_engine(engine) {}
    void Beep() override {
        const MetronomeClick click = MetronomeClickFor(m_wnd.IsDownbeat());
        m_engine.ShortMsg(MakeShortMsg(0x99, click.note, click.velocity));
        m_engine.ShortMsg(MakeShortMsg(0x89, click.note, 0));
    }
    void OnBeat(BOOL) override {}
    void StopTransport() override {
        if (m_wnd.IsPlaying())
            m_song.Stop(&m_wnd, nullptr);
        m_ended = true;
    }
    bool Ended() const { return m_ended; }

private:
    CSong& m_song;
    CMidiOutWnd& m_wnd;
    CFluidSynthEngine& m_engine;
    bool m_ended = false;
};

// How long the song plays, in nanoseconds, along its tempo map (for the progress shown).
std::int64_t SongLengthNs(const CSong& song) {
    const std::uint64_t ns = song.GetTempoMap().TickToNanoseconds(song.GetTrackList().GetEndTime());
    return std::int64_t(std::min<std::uint64_t>(ns, std::uint64_t(1) << 62)) + 1'000'000;
}

} // namespace

RenderResult RenderSongToFile(CSong& song, const std::string& path, AudioFormat format,
                              const RenderOptions& options, const RenderProgress& progress,
                              double* seconds) {
    if (song.GetTrackList().GetEndTime() == 0)
        return EngineResult(EngineError::EndOfSong);
    const std::string font = FindGeneralMidiSoundFont(options.soundFont);
    if (!options.soundFont.empty() && font != options.soundFont) {
        EngineResult missing(EngineError::SoundFontMissing, ENOENT);
        missing.file = options.soundFont;
        return missing;
    }
    if (font.empty())
        return EngineResult(EngineError::NoSoundFont);
    QuietFluidSynthLog();
    const double rate = double(options.sampleRate);
    std::string error;
    auto engine = CFluidSynthEngine::Create(font, rate, &error);
    if (!engine)
        return EngineResult(EngineError::SynthFailed, error);
    CAudioFileWriter file;
    if (!file.Open(path, format, options.sampleRate))
        return EngineResult(EngineError::FileCreate, file.Reason());

    // Virtual time: every expiry fires at its exact time, between the samples it falls on.
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    CRenderPort port(*engine);
    CMidiOutWnd wnd;
    CRenderListener listener(song, wnd, *engine);
    if (!wnd.CreateWithPort(&listener, &port))
        return EngineResult(EngineError::OutOfMemory);
    // The song tells itself why it cannot start (memory).
    if (!song.Play(&wnd, PlayRequest{.metronome = options.metronome}))
        return RenderResult::Failed;
    PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);

    const std::int64_t releaseNs = std::int64_t(options.releaseSeconds * 1e9);
    const double totalNs = double(SongLengthNs(song) + releaseNs);
    std::vector<std::int16_t> buffer(2 * kBlockFrames);
    std::int64_t frames = 0;
    bool ok = true;
    bool cancelled = false;
    auto renderUntil = [&](std::int64_t ns) {
        const auto target =
            std::int64_t((__int128)ns * std::int64_t(options.sampleRate) / 1'000'000'000);
        while (ok && !cancelled && frames < target) {
            const int n = int(std::min<std::int64_t>(kBlockFrames, target - frames));
            ok = engine->RenderS16(buffer.data(), n) && file.Write(buffer.data(), n);
            frames += n;
            if (progress && !progress(std::min(1.0, double(frames) * 1e9 / rate / totalNs)))
                cancelled = true;
        }
    };
    while (ok && !cancelled && !listener.Ended()) {
        const int dispatched = DispatchPostedMessages();
        if (listener.Ended())
            break;
        const std::int64_t next = sim.NextDeadlineNs();
        if (next < 0) {
            if (dispatched == 0)
                break; // nothing armed and nothing posted: the chain has ended
            continue;
        }
        renderUntil(next);
        sim.RunUntil(next);
    }
    if (wnd.IsPlaying())
        song.Stop(&wnd, nullptr);
    renderUntil(sim.NowNs() + releaseNs);
    if (cancelled) {
        file.Abandon();
        return RenderResult::Cancelled;
    }
    if (!ok || !file.Commit()) {
        file.Abandon();
        return EngineResult(EngineError::FileCreate,
                            file.Reason().empty() ? "the synthesizer failed" : file.Reason());
    }
    if (seconds)
        *seconds = double(frames) / rate;
    if (progress)
        progress(1.0);
    return RenderResult::Done;
}
