// The one place that knows the engine's subsystems: devices and transport, the Edit
// clipboard, the MIDI file code.
#include "shell/services.h"

#include "midifile/midi_file.h"
#include "song/adjust_region.h"
#include "song/measure_clip.h"
#include "song/song.h"

namespace {

// The program-wide Edit clipboard: it owns what it holds.
CMeasureClip& Clipboard() {
    // Built on the first call and shared by every Clipboard function below, so what one Edit
    // command puts in is what a later paste or count sees.
    static CMeasureClip clip(TRUE);
    return clip;
}

} // namespace

bool ClipboardIsEmpty() {
    return Clipboard().IsEmpty();
}

void ClipboardCopy(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure) {
    // The frame passes a region as top and bottom tracks, then left and right measures; tracks are
    // narrowed to WORD and measures to DWORD for the clip.
    Clipboard().CopyRegion(song, WORD(firstTrack), WORD(lastTrack), DWORD(firstMeasure),
                           DWORD(lastMeasure));
}

void ClipboardCutLeaveHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                           int lastMeasure) {
    Clipboard().CutLeaveHole(song, WORD(firstTrack), WORD(lastTrack), DWORD(firstMeasure),
                             DWORD(lastMeasure));
}

void ClipboardCutDeleteHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                            int lastMeasure) {
    Clipboard().CutDeleteHole(song, WORD(firstTrack), WORD(lastTrack), DWORD(firstMeasure),
                              DWORD(lastMeasure));
}

bool ClipboardPaste(CSong& song, int track, DWORD measure) {
    // The clip's answer is passed back as is; the frame treats false as a paste the song has no
    // room for.
    return Clipboard().Paste(song, WORD(track), measure);
}

DWORD ClipboardMeasureCount(const CSong& song) {
    // Paste Repeatedly uses this count as the step between one copy and the next.
    return Clipboard().GetMeasureCount(song);
}

void ClipboardClear() {
    Clipboard().DeleteAll();
}

void AdjustSongRegion(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure,
                      int mode, int volume, int pitch) {
    // Only volume and pitch are filled in; the frame sets the one that mode does not use to 0
    // (mode 1 with volume, mode 2 with pitch).
    AdjustAmounts amounts;
    amounts.volume = std::int16_t(volume);
    amounts.pitch = std::int16_t(pitch);
    AdjustRegion(song, WORD(firstTrack), WORD(lastTrack), DWORD(firstMeasure), DWORD(lastMeasure),
                 WORD(mode), amounts);
}

namespace {

// The one reader and writer of the program.
class CStandardMidiFiles final : public ISongFiles {
public:
    EngineResult Read(CSong& song, const std::string& path) override {
        return m_file.Read(song, path);
    }
    EngineResult Write(const CSong& song, const std::string& path) override {
        return m_file.Write(song, path);
    }

private:
    CMidiFile m_file;
};

CStandardMidiFiles g_standardFiles;
// Reads and writes go to the standard MIDI file code until SetSongFiles installs another.
ISongFiles* g_songFiles = &g_standardFiles;

} // namespace

ISongFiles* SetSongFiles(ISongFiles* files) {
    ISongFiles* old = g_songFiles;
    // A null argument puts the standard reader and writer back, so g_songFiles is never null; the
    // old one is returned so the caller can restore it.
    g_songFiles = files ? files : &g_standardFiles;
    return old;
}

EngineResult ReadSongFile(CSong& song, const std::string& path) {
    return g_songFiles->Read(song, path);
}

EngineResult WriteSongFile(const CSong& song, const std::string& path) {
    return g_songFiles->Write(song, path);
}
