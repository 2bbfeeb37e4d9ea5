// A whole song through the built-in synthesizer into an audio file, faster than real time: the
// playback engine runs in virtual time and the synthesizer renders exactly the samples between
// one expiry and the next, so every message lands on its sample.
//
// Runs on the calling thread, which must be the one that dispatches posted messages (the UI
// thread in the program); while it runs the timer service is the virtual one, so nothing else
// may play meanwhile.
#pragma once

#include "platform/engine_error.h"
#include "render/audio_file.h"

#include <functional>
#include <string>

class CSong;

struct RenderOptions {
    // Empty: the General MIDI SoundFont the built-in synthesizer finds by itself.
    std::string soundFont;
    int sampleRate = 44100;
    // The metronome clicks on the percussion channel on every beat.
    bool metronome = false;
    // After the end of the song, for the last notes to ring out.
    double releaseSeconds = 2.0;
};

struct RenderResult {
    enum Status { Done, Cancelled, Failed };
    Status status = Done;
    // What went wrong when Failed, for the caller to tell (ReportEngineError with the path).
    EngineResult error;

    RenderResult(Status s = Done) : status(s) {}
    RenderResult(EngineResult e) : status(Failed), error(std::move(e)) {}
    friend bool operator==(const RenderResult& r, Status s) { return r.status == s; }
};

// Told the part done (0 to 1) every few thousand samples; false cancels the render.
using RenderProgress = std::function<bool(double fraction)>;

// Renders `song` from its start into `path`. Shows nothing: a failure comes back with what went
// wrong; a failed or cancelled render leaves no file behind.
// The song holds exactly what it held before. *seconds, when given, receives the length.
RenderResult RenderSongToFile(CSong& song, const std::string& path, AudioFormat format,
                              const RenderOptions& options, const RenderProgress& progress = {},
                              double* seconds = nullptr);
