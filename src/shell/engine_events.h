// What the engine and the frame tell the views. One object, owned by the frame; every signal is
// emitted on the UI thread. Views connect to it instead of being called through globals.
#pragma once

#include <QObject>

class CEngineEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The transport position after each metronome beat while playing or recording.
    void beat(int measure, int beat);
    // The position moved to another measure (Rewind, a click in the measure header, a beat
    // that crossed into the next measure, a new song).
    void positionChanged(int measure);
    void transportStarted(bool recording);
    void transportStopped();
    // A recorded take was merged into `track`: its row changed.
    void takeMerged(int track);
    // MIDI thru now plays on `channel` (1-16, or 127 for none); the on-screen keyboard follows.
    void thruChannelChanged(int channel);
    // File New or Open put another song in place: every pointer into the old one is stale.
    void songReplaced();
    // A command of the frame changed the song's content (Edit commands, time signature, tempo).
    void songEdited();
    // A short message arrived from a MIDI input (for showing what is being played).
    void noteInput(unsigned shortMessage);
};
