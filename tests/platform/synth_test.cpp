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
    // A driver that cannot open here (no sound card in tests) also ends silent, not failed.
    auto alsa = CFluidSynthOut::Open({}, "no-such-driver", err);
    ASSERT_TRUE(alsa);
    EXPECT_TRUE(alsa->Silent());
}

} // namespace
