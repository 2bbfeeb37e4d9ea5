// The one place that knows the engine's subsystems: devices and transport, the Edit
// clipboard, the MIDI file code.
#include "shell/services.h"

#include "midifile/midi_file.h"
#include "platform/report.h"
#include "song/adjust_region.h"
#include "song/measure_clip.h"
#include "song/song.h"

CMidiInWnd* g_pMidiInWnd = nullptr;

#ifndef CANTORIX_HAVE_PLAYBACK
// Without the playback window the program runs with one silent output.
namespace {

class CSilentMidiServices final : public IMidiServices {
public:
    int GetOutputDeviceCount() override { return 1; }
    bool GetOutputDeviceName(int id, std::string* name) override {
        if (id != 0)
            return false;
        *name = "Silent Output";
        return true;
    }
    BOOL CreateOutput(int id) override { return id >= 0; }
    BOOL ChangeDevice(int id) override { return id >= 0; }
    void CreateInput(bool) override {}
    BOOL IsPlaying() override { return FALSE; }
    BOOL IsRecording() override { return FALSE; }
    void SetBeep(BOOL) override {}
    BOOL Play(CSong&, BOOL, BOOL, DWORD) override { return FALSE; }
    void PostStart() override {}
    void Stop(CSong&) override {}
    void StartRecording(CSong&, WORD, DWORD) override {}
};

} // namespace

std::unique_ptr<IMidiServices> CreateMidiServices() {
    return std::make_unique<CSilentMidiServices>();
}
#endif

namespace {

// The program-wide Edit clipboard: it owns what it holds.
CMeasureClip& Clipboard() {
    static CMeasureClip clip(TRUE);
    return clip;
}

} // namespace

bool ClipboardIsEmpty() {
    return Clipboard().IsEmpty();
}

void ClipboardCopy(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure) {
    Clipboard().CopyRegion(song, WORD(firstTrack), WORD(lastTrack), WORD(firstMeasure),
                           WORD(lastMeasure));
}

void ClipboardCutLeaveHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                           int lastMeasure) {
    Clipboard().CutLeaveHole(song, WORD(firstTrack), WORD(lastTrack), WORD(firstMeasure),
                             WORD(lastMeasure));
}

void ClipboardCutDeleteHole(CSong& song, int firstTrack, int lastTrack, int firstMeasure,
                            int lastMeasure) {
    Clipboard().CutDeleteHole(song, WORD(firstTrack), WORD(lastTrack), WORD(firstMeasure),
                              WORD(lastMeasure));
}

BOOL ClipboardPaste(CSong& song, int track, DWORD measure) {
    return Clipboard().Paste(song, WORD(track), measure);
}

DWORD ClipboardMeasureCount(const CSong& song) {
    return Clipboard().GetMeasureCount(song);
}

void ClipboardClear() {
    Clipboard().DeleteAll();
}

void AdjustSongRegion(CSong& song, int firstTrack, int lastTrack, int firstMeasure, int lastMeasure,
                      int mode, int volume, int pitch) {
    AdjustAmounts amounts;
    amounts.volume = std::int16_t(volume);
    amounts.pitch = std::int16_t(pitch);
    AdjustRegion(song, WORD(firstTrack), WORD(lastTrack), WORD(firstMeasure), WORD(lastMeasure),
                 WORD(mode), amounts);
}

namespace {

// The one reader and writer of the program.
class CStandardMidiFiles final : public ISongFiles {
public:
    BOOL Read(CSong& song, const std::string& path) override { return m_file.Read(song, path); }
    BOOL Write(CSong& song, const std::string& path) override { return m_file.Write(song, path); }

private:
    CMidiFile m_file;
};

CStandardMidiFiles g_standardFiles;
ISongFiles* g_songFiles = &g_standardFiles;

} // namespace

ISongFiles* SetSongFiles(ISongFiles* files) {
    ISongFiles* old = g_songFiles;
    g_songFiles = files ? files : &g_standardFiles;
    return old;
}

BOOL ReadSongFile(CSong& song, const std::string& path) {
    return g_songFiles->Read(song, path);
}

BOOL WriteSongFile(CSong& song, const std::string& path) {
    return g_songFiles->Write(song, path);
}
