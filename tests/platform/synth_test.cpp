#include "platform/fluidsynth/fluid_engine.h"
#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double Energy(const std::vector<float>& l, const std::vector<float>& r) {
    double e = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        e += double(l[i]) * l[i] + double(r[i]) * r[i];
    return e;
}

class SynthEngine : public ::testing::Test {
protected:
    void SetUp() override {
        m_sf = FindGeneralMidiSoundFont();
        if (m_sf.empty())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        std::string error;
        m_engine = CFluidSynthEngine::Create(m_sf, 48000, &error);
        ASSERT_TRUE(m_engine) << error;
    }
    double RenderEnergy(int frames) {
        std::vector<float> l(std::size_t(frames), 1.0f), r(std::size_t(frames), 1.0f);
        EXPECT_TRUE(m_engine->Render(l.data(), r.data(), frames));
        return Energy(l, r);
    }
    std::string m_sf;
    std::unique_ptr<CFluidSynthEngine> m_engine;
};

TEST_F(SynthEngine, RendersANoteAndItsEnd) {
    EXPECT_EQ(m_engine->SampleRate(), 48000.0);
    EXPECT_EQ(m_engine->SoundFont(), m_sf);
    EXPECT_LT(RenderEnergy(4800), 1e-6);             // silence overwrites the buffers
    m_engine->ShortMsg(MakeShortMsg(0xC0, 0));       // piano
    m_engine->ShortMsg(MakeShortMsg(0x90, 60, 110)); // middle C
    const double sounding = RenderEnergy(4800);
    EXPECT_GT(sounding, 1.0);
    m_engine->ShortMsg(MakeShortMsg(0x90, 60, 0)); // velocity 0 ends it
    RenderEnergy(48000 * 3);                       // release and reverb tail
    EXPECT_LT(RenderEnergy(4800), sounding * 1e-4);
}

TEST_F(SynthEngine, PercussionChannelAndS16Output) {
    m_engine->ShortMsg(MakeShortMsg(0x99, 38, 120)); // snare on channel 10
    std::vector<std::int16_t> pcm(2 * 4800);
    ASSERT_TRUE(m_engine->RenderS16(pcm.data(), 4800));
    int peak = 0;
    for (auto v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 100);
}

TEST_F(SynthEngine, GarbageMessagesAreIgnored) {
    for (DWORD m : {0x00u, 0x7F7F7Fu, 0xF0u, 0xF7u, 0xFEu, 0xFFFFFFFFu, 0x7F90u})
        m_engine->ShortMsg(m);
    RenderEnergy(480);
}

// The resets a song may begin with: each puts back what the song had changed (here channel 1's
// volume, set to silence). The GM reset is FluidSynth's own (LongMsg is true when
// fluid_synth_sysex answers FLUID_OK); the GS and XG resets are the engine's.
TEST_F(SynthEngine, GeneralMidiGsAndXgResetsAreTaken) {
    using Bytes = std::vector<BYTE>;
    const std::pair<const char*, Bytes> resets[] = {
        {"GM system on", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {"GS reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {"XG system on", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    };
    auto noteEnergy = [&] {
        m_engine->ShortMsg(MakeShortMsg(0x90, 60, 110));
        const double e = RenderEnergy(4800);
        m_engine->ShortMsg(MakeShortMsg(0x80, 60, 0));
        RenderEnergy(48000 * 3);
        return e;
    };
    for (const auto& [name, bytes] : resets) {
        SCOPED_TRACE(name);
        m_engine->ShortMsg(MakeShortMsg(0xB0, 7, 0));
        EXPECT_LT(noteEnergy(), 1e-3);
        EXPECT_TRUE(m_engine->LongMsg(bytes.data(), UINT(bytes.size())));
        EXPECT_GT(noteEnergy(), 1.0);
    }
    // Not a whole message: nothing happens.
    const BYTE piece[] = {0xF0, 0x41, 0x10, 0x42};
    EXPECT_FALSE(m_engine->LongMsg(piece, sizeof piece));
}

// The General MIDI and GS master volume make the synth quieter; a reset makes it loud again.
TEST_F(SynthEngine, MasterVolumeChangesTheLevel) {
    auto noteEnergy = [&] {
        m_engine->ShortMsg(MakeShortMsg(0x90, 60, 110));
        const double e = RenderEnergy(4800);
        m_engine->ShortMsg(MakeShortMsg(0x80, 60, 0));
        RenderEnergy(48000 * 3);
        return e;
    };
    const double full = noteEnergy();
    ASSERT_GT(full, 1.0);
    const BYTE gmQuarter[] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x1F, 0xF7};
    EXPECT_TRUE(m_engine->LongMsg(gmQuarter, sizeof gmQuarter));
    const double quarter = noteEnergy();
    // A quarter of the amplitude is a sixteenth of the energy.
    EXPECT_NEAR(quarter / full, 1.0 / 16, 0.01);
    const BYTE gsHalf[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x40, 0x7C, 0xF7};
    EXPECT_TRUE(m_engine->LongMsg(gsHalf, sizeof gsHalf));
    EXPECT_NEAR(noteEnergy() / full, 0.25, 0.02);
    const BYTE gmReset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(m_engine->LongMsg(gmReset, sizeof gmReset));
    EXPECT_NEAR(noteEnergy() / full, 1.0, 0.01);
}

TEST(SynthEngineErrors, MissingSoundFontIsAnError) {
    std::string error;
    EXPECT_FALSE(CFluidSynthEngine::Create("no/such/font.sf2", 44100, &error));
    EXPECT_NE(error.find("no/such/font.sf2"), std::string::npos);
    // Without a SoundFont the synth still runs, silently.
    auto engine = CFluidSynthEngine::Create({}, 44100, &error);
    ASSERT_TRUE(engine);
    engine->ShortMsg(MakeShortMsg(0x90, 60, 100));
    std::vector<float> l(441), r(441);
    EXPECT_TRUE(engine->Render(l.data(), r.data(), 441));
    EXPECT_LT(Energy(l, r), 1e-6);
}

TEST(SynthOutput, WithoutAudioItStaysSilentAndAcceptsEverything) {
    UINT err = 99;
    auto out = CFluidSynthOut::Open({}, "none", err);
    ASSERT_TRUE(out);
    EXPECT_EQ(err, MMSYSERR_NOERROR);
    EXPECT_TRUE(out->Silent());
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(out->ShortMsg(MakeShortMsg(0x90, BYTE(i % 128), 64)), MMSYSERR_NOERROR);
    const BYTE reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(out->LongMsg(reset, sizeof reset), MMSYSERR_NOERROR);
    EXPECT_EQ(out->LongMsg(reset, 0), MMSYSERR_INVALPARAM);
    // A driver that cannot open here (no sound card in tests) also ends silent, not failed.
    auto alsa = CFluidSynthOut::Open({}, "no-such-driver", err);
    ASSERT_TRUE(alsa);
    EXPECT_TRUE(alsa->Silent());
}

} // namespace
