// A GoogleTest fixture for tests on the JACK server of the test run.
#pragma once

#include "platform/test/test_backends.h"

#include <gtest/gtest.h>

// Opens a witness of type `Witness` (a class with bool Open()) on the JACK server, then takes
// the device lists with JACK's ports and the test devices only.
template <class Witness> class CJackWitnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_witness.Open()) << "no JACK server (is the jack_server fixture running?)";
        ASSERT_EQ(UseTestMidiBackends(true), MMSYSERR_NOERROR);
    }
    Witness m_witness;
};
