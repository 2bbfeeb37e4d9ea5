/*
 * Plays the metronome click on a private built-in synthesizer that is opened once, lazily. Click
 * opens it on demand and falls back to the desktop beep when it cannot. A synth with look-ahead
 * gets note-on and note-off scheduled at the heard time. Otherwise note-on goes out now and a
 * single-shot timer sends the note-off.
 */
#include "shell/metronome_click.h"

#include "platform/fluidsynth/fluid_out.h"
#include "platform/midi_devices.h"
#include "platform/timer.h"
#include "playback/midi_out_wnd.h"

#include <QApplication>
#include <QTimer>

namespace {

constexpr int kClickLengthMs = 60;

} // namespace

CMetronomeClick::CMetronomeClick() = default;

CMetronomeClick::~CMetronomeClick() = default;

void CMetronomeClick::Prepare() {
    // Opens at most once: after a failure m_failed stops every later attempt, so each click beeps
    // without retrying.
    if (m_synth || m_failed)
        return;
    UINT err = 0;
    m_synth = CFluidSynthOut::Open(std::string(), GetMidiOptions().audioDriver, err,
                                   GetMidiOptions().clientName);
    // A synth that opened but stays silent counts as failed and is dropped.
    m_failed = !m_synth || m_synth->Silent();
    if (m_failed)
        m_synth.reset();
}

void CMetronomeClick::Click(bool downbeat) {
    Click(downbeat, timeGetScheduledNs()); // now, off the timer thread
}

void CMetronomeClick::Click(bool downbeat, std::int64_t heardNs) {
    Prepare();
    if (!m_synth) {
        QApplication::beep();
        return;
    }
    const MetronomeClick click = MetronomeClickFor(downbeat);
    const BYTE note = click.note;
    if (const std::int64_t lookAhead = m_synth->LookAheadNs(); lookAhead > 0) {
        // A synth that plays messages a look-ahead after their time: both at their time.
        const std::int64_t at = m_synth->PortClockNs(heardNs) - lookAhead;
        m_synth->ShortMsgAt(MakeShortMsg(0x99, note, click.velocity), at);
        m_synth->ShortMsgAt(MakeShortMsg(0x89, note, 0), at + kClickLengthMs * 1'000'000LL);
        return;
    }
    m_synth->ShortMsg(MakeShortMsg(0x99, note, click.velocity));
    QTimer::singleShot(kClickLengthMs, this, [this, note] {
        if (m_synth)
            m_synth->ShortMsg(MakeShortMsg(0x89, note, 0));
    });
}
