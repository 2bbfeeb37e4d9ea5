// The MIDI backends a test or benchmark runs on.
#pragma once

#include "platform/types.h"

// No ALSA ports and no audio driver for the built-in synthesizer (silent), so device numbers
// and sound do not depend on the machine; JACK ports when `jack` (the dummy server the test run
// starts). Takes the device lists again: RescanMidiDevices' result.
UINT UseTestMidiBackends(bool jack);
