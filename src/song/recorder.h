// The MIDI input side as the song sees it while recording (CMidiInWnd implements it), so the
// song model stays free of devices and windows.
#pragma once

#include "platform/types.h"

class CEventList;

class IMidiRecorder {
public:
    virtual ~IMidiRecorder() = default;
    // Starts storing input as events of `take` (times in ticks from now at the given time
    // signature and tempo, track number `recordTrack`) and starts the prepared playback.
    // FALSE when the input devices could not be restarted (the take still collects).
    virtual BOOL StartRecording(CEventList* take, WORD numerator, WORD denominator, WORD tempo,
                                WORD recordTrack) = 0;
    // Stops storing input; the devices keep running for MIDI thru. Input already received is
    // added to the take first.
    virtual void StopRecording() = 0;
    virtual BOOL IsRecording() const = 0;
    virtual WORD GetRecordTrackNumber() const = 0;
};
