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
    // Starts the synthesizer ahead of the first click (loading its SoundFont takes a moment).
    void Prepare();

private:
    std::unique_ptr<CFluidSynthOut> m_synth;
    bool m_failed = false;
};
