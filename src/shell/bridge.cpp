// The one place that knows the engine's subsystems. Until they are linked in, the engine
// is silent: one output that plays nothing, an empty clipboard, and no file access.
#include "shell/services.h"

#include "midifile/midi_file.h"
#include "platform/report.h"
#include "song/song.h"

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
    void Play(CSong&, BOOL, BOOL, DWORD) override {}
    void PostStart() override {}
    void Stop(CSong&) override {}
    void StartRecording(CSong&, WORD) override {}
};

} // namespace

std::unique_ptr<IMidiServices> CreateMidiServices() {
    return std::make_unique<CSilentMidiServices>();
}

bool ClipboardIsEmpty() {
    return true;
}
void ClipboardCopy(CSong&, int, int, int, int) {}
void ClipboardCutLeaveHole(CSong&, int, int, int, int) {}
void ClipboardCutDeleteHole(CSong&, int, int, int, int) {}
void ClipboardPaste(CSong&, int, int) {}
DWORD ClipboardMeasureCount(const CSong&) {
    return 0;
}
void ClipboardClear() {}
void AdjustSongRegion(CSong&, int, int, int, int, int, int, int) {}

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
