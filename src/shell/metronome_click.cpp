#include "shell/metronome_click.h"

#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_devices.h"

#include <QApplication>
#include <QTimer>

namespace {

// General MIDI percussion on channel 10: a high wood block, short and dry.
constexpr BYTE kClickNote = 76;
constexpr BYTE kClickVelocity = 110;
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

void CMetronomeClick::Click() {
    Prepare();
    if (!m_synth) {
        QApplication::beep();
        return;
    }
    m_synth->ShortMsg(MakeShortMsg(0x99, kClickNote, kClickVelocity));
    QTimer::singleShot(kClickLengthMs, this, [this] {
        if (m_synth)
            m_synth->ShortMsg(MakeShortMsg(0x89, kClickNote, 0));
    });
}
