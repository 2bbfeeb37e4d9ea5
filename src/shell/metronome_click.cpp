#include "shell/metronome_click.h"

#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_devices.h"

#include <QApplication>
#include <QTimer>

namespace {

// General MIDI percussion on channel 10: wood blocks, short and dry; high and loud on the
// first beat of a measure, low on the others.
constexpr BYTE kDownbeatNote = 76;
constexpr BYTE kDownbeatVelocity = 127;
constexpr BYTE kBeatNote = 77;
constexpr BYTE kBeatVelocity = 100;
constexpr int kClickLengthMs = 60;

} // namespace

CMetronomeClick::CMetronomeClick() = default;

CMetronomeClick::~CMetronomeClick() = default;

void CMetronomeClick::Prepare() {
    if (m_synth || m_failed)
        return;
    UINT err = 0;
    m_synth = CFluidSynthOut::Open(std::string(), GetMidiOptions().audioDriver, err);
    m_failed = !m_synth || m_synth->Silent();
    if (m_failed)
        m_synth.reset();
}

void CMetronomeClick::Click(bool downbeat) {
    Prepare();
    if (!m_synth) {
        QApplication::beep();
        return;
    }
    const BYTE note = downbeat ? kDownbeatNote : kBeatNote;
    m_synth->ShortMsg(MakeShortMsg(0x99, note, downbeat ? kDownbeatVelocity : kBeatVelocity));
    QTimer::singleShot(kClickLengthMs, this, [this, note] {
        if (m_synth)
            m_synth->ShortMsg(MakeShortMsg(0x89, note, 0));
    });
}
