// The metronome's audible click: a short percussion note on a private instance of the built-in
// synthesizer, so it sounds whatever output device the song plays through.
#pragma once

#include <QObject>
#include <memory>

class CFluidSynthOut;

class CMetronomeClick : public QObject {
    Q_OBJECT
public:
    CMetronomeClick();
    ~CMetronomeClick() override;

    // One click, now: the first beat of a measure is higher and louder, so the measure can be
    // heard. The synthesizer is started on the first click; when it cannot start, the
    // desktop's beep stands in. UI thread.
    void Click(bool downbeat = false);
    // The same heard at `heardNs` of the timer service's clock (a beat of the playback, heard
    // from an output that plays a look-ahead late), where the synthesizer can place it in time
    // (on JACK audio); otherwise now.
    void Click(bool downbeat, std::int64_t heardNs);
    // Starts the synthesizer ahead of the first click (loading its SoundFont takes a moment).
    void Prepare();

private:
    std::unique_ptr<CFluidSynthOut> m_synth;
    bool m_failed = false;
};
