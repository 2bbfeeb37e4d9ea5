// Fakes for the frame's tests: an engine that records what the frame asks of it, scripted
// answers to the frame's questions and dialogs, a Track View that logs its calls, and a
// reporter that collects messages instead of showing them.
#pragma once

#include "capturing_reporter.h"
#include "rtshared/shared_blocks.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/services.h"
#include "shell/views.h"
#include "song/song.h"

#include <QTemporaryDir>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

// The title as the desktop shows it: Qt's "[*]" becomes "*" while the window is modified.
inline QString ShownTitle(const QWidget* window) {
    // Replaces every "[*]" placeholder, so a title "Song[*]" reads "Song*" while the window is
    // modified and "Song" otherwise; tests compare this string rather than the raw title.
    QString title = window->windowTitle();
    title.replace(QStringLiteral("[*]"),
                  window->isWindowModified() ? QStringLiteral("*") : QString());
    return title;
}

// Devices and transport state, as the frame sees them.
struct FakeMidi final : IMidiServices {
    // Output device ids index this list; id -1 names the mapper, which exists only while mapper is
    // true.
    std::vector<std::string> devices{"Synth A", "Port B"};
    bool mapper = false;
    bool openFails = false;
    // Holds the id passed to the last CreateOutput or ChangeDevice call, whether or not that call
    // succeeded.
    int openedDevice = -99;
    bool playing = false;
    bool recording = false;
    bool recordRefuses = false; // no record track: the output stays armed
    bool beep = false;
    // Call counters: plays counts each Play, even a failing one, stops each Stop and starts each
    // PostStart; tests compare differences from a baseline taken earlier.
    int plays = 0;
    int stops = 0;
    int starts = 0;
    // The start tick, recording flag and loop of the last successful Play; a failing Play leaves
    // them as they were.
    DWORD lastStart = 0;
    bool lastRecordingFlag = false;
    LoopRange lastLoop;
    // The measure handed to the last StartRecording, kept even when that call refuses.
    WORD recordMeasure = 0;

    int GetOutputDeviceCount() override { return int(devices.size()); }
    // Counts RescanDevices calls; a rescan never changes the device list.
    int rescans = 0;
    void RescanDevices() override { ++rescans; }
    // Fills name only on success: -1 answers for the mapper, and any other id outside the list
    // returns false and leaves name untouched.
    bool GetOutputDeviceName(int id, std::string* name) override {
        if (id == -1) {
            if (mapper)
                *name = "Mapper";
            return mapper;
        }
        if (id < 0 || id >= int(devices.size()))
            return false;
        *name = devices[std::size_t(id)];
        return true;
    }
    // The id is stored before any check. Id -2 always fails with NoOutputDevice, even without
    // openFails; any other id fails with an OutputDevice error carrying a message only while
    // openFails is set.
    EngineResult CreateOutput(int id) override {
        openedDevice = id;
        if (id == -2)
            return EngineError::NoOutputDevice;
        if (openFails)
            return {EngineError::OutputDevice, std::string("The device is busy.")};
        return {};
    }
    // Switching devices always succeeds and only records the id.
    EngineResult ChangeDevice(int id) override {
        openedDevice = id;
        return {};
    }
    EngineResult CreateInput(bool) override { return {}; }
    bool IsPlaying() override { return playing; }
    bool IsRecording() override { return recording; }
    void SetBeep(bool on) override { beep = on; }
    std::vector<bool> clicks; // count-in clicks, true for a downbeat
    // Each count-in click is appended in order, so one measure of 3/4 with its downbeat first
    // reads {true, false, false}.
    void Click(bool downbeat) override { clicks.push_back(downbeat); }
    // The block the views write live play flags and instruments into (none unless a test
    // sets one).
    PLAYBACKBLOCK* block = nullptr;
    PLAYBACKBLOCK* GetPlaybackBlock() override { return block; }
    BYTE thruChannel = 0;
    void SetThruChannel(BYTE channel) override { thruChannel = channel; }
    bool playFails = false;
    // With playFails the call is counted but nothing else changes, so playing stays false. On
    // success beep follows the request's metronome flag, which lets a test see whether the frame
    // handed its metronome setting on.
    bool Play(CSong&, const PlayRequest& request) override {
        ++plays;
        if (playFails)
            return false;
        playing = true;
        beep = request.metronome;
        lastStart = request.start;
        lastRecordingFlag = request.recording;
        lastLoop = request.loop;
        return true;
    }
    void PostStart() override { ++starts; }
    // Stop ends recording as well as playback, so a frame stopped while armed or recording reads
    // as fully stopped.
    void Stop(CSong&) override {
        ++stops;
        playing = false;
        recording = false;
    }
    // A refusal leaves recording false while playing stays as Play set it, which is how a test
    // reaches the armed state: the output runs but nothing records.
    EngineResult StartRecording(CSong&, WORD measure, DWORD) override {
        recordMeasure = measure;
        if (recordRefuses)
            return EngineError::NoRecordTrack;
        recording = true;
        return {};
    }
};

// Each dialog answers from its own queue, front first; an empty queue or an empty path counts as a
// cancel. The folder and initial name each file dialog last received are kept for checks.
struct FakePrompts final : IPrompts {
    std::deque<int> answers;           // AskYesNoCancel
    std::deque<std::string> openPaths; // empty string: cancelled
    std::deque<std::string> savePaths; // empty string: cancelled
    std::string lastSaveInitialName;
    std::string lastSaveFolder;
    std::string lastOpenFolder;
    std::deque<std::string> exportPaths; // empty string: cancelled
    std::deque<bool> yesNoAnswers;       // AskYesNo; none left: No
    std::vector<std::string> yesNoQuestions;
    std::string lastExportFolder;
    std::string lastExportInitialName;
    int questions = 0;
    int saveDialogs = 0;
    bool timeSignatureOK = false;
    std::vector<std::string> warnings; // AskOkCancel, answered by warningOK
    bool warningOK = false;
    TimeSignature timeSignatureAnswer{3, 4};
    int pasteRepeat = 0;
    int adjustVolume = 0;
    int adjustPitch = 0;
    int abouts = 0;
    QString helpPage;

    // A queued empty string is popped like any other answer, so one queued "" cancels exactly one
    // dialog.
    bool GetOpenFileName(QWidget*, const std::string& folder, std::string* path) override {
        lastOpenFolder = folder;
        if (openPaths.empty())
            return false;
        *path = openPaths.front();
        openPaths.pop_front();
        return !path->empty();
    }
    bool GetSaveFileName(QWidget*, const std::string& folder, const std::string& initial,
                         std::string* path) override {
        // Counted before the queue is read, so cancelled dialogs count too.
        ++saveDialogs;
        lastSaveFolder = folder;
        lastSaveInitialName = initial;
        if (savePaths.empty())
            return false;
        *path = savePaths.front();
        savePaths.pop_front();
        return !path->empty();
    }
    bool GetExportFileName(QWidget*, const std::string& folder, const std::string& initial,
                           std::string* path) override {
        lastExportFolder = folder;
        lastExportInitialName = initial;
        if (exportPaths.empty())
            return false;
        *path = exportPaths.front();
        exportPaths.pop_front();
        return !path->empty();
    }
    bool AskYesNo(QWidget*, const std::string& text) override {
        yesNoQuestions.push_back(text);
        if (yesNoAnswers.empty())
            return false;
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }
    // With no scripted answer the question is cancelled; questions counts every call, answered or
    // not.
    int AskYesNoCancel(QWidget*, const std::string&) override {
        ++questions;
        if (answers.empty())
            return IDCANCEL;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    // Every warning text is logged and gets the same answer, warningOK.
    bool AskOkCancel(QWidget*, const std::string& text) override {
        warnings.push_back(text);
        return warningOK;
    }
    // The caller's time signature is overwritten only when the dialog is accepted.
    bool RunTimeSignature(QWidget*, TimeSignature* ts) override {
        if (timeSignatureOK)
            *ts = timeSignatureAnswer;
        return timeSignatureOK;
    }
    // These dialogs return the value the test set, the same on every call.
    int RunPasteRepeat(QWidget*) override { return pasteRepeat; }
    int RunAdjustVolume(QWidget*) override { return adjustVolume; }
    int RunAdjustPitch(QWidget*) override { return adjustPitch; }
    void RunAbout(QWidget*) override { ++abouts; }
    void ShowHelp(QWidget*, const QString& page) override { helpPage = page; }
};

// Logs scroll requests as "H" or "V" followed by the scroll code, and Relayout and SelectFirstCell
// by name; every other call sets or answers from a plain field.
struct FakeTrackView final : ITrackView {
    std::vector<std::string> calls;
    int lastVisible = 10;
    int currentMeasure = 0;
    // The selection as left measure, top track, right measure, bottom track; by default the single
    // cell of measure 1, track 1.
    MeasureRect region{1, 1, 1, 1};
    bool nameWide = false;
    bool instrumentWide = false;

    CMainFrame* frame;
    // Attaches itself on construction, so it must be built after the frame and destroyed before
    // it; declaring it after the fixture gives that order.
    explicit FakeTrackView(CMainFrame* f) : frame(f) { frame->AttachTrackView(this); }
    // Detaches only if it is still the attached view, so it never clears a view attached after it.
    ~FakeTrackView() override {
        if (frame->GetTrackView() == this)
            frame->AttachTrackView(nullptr);
    }
    QWidget* GetWindow() override { return nullptr; }
    void OnHScroll(UINT code, int) override { calls.push_back("H" + std::to_string(code)); }
    void OnVScroll(UINT code, int) override { calls.push_back("V" + std::to_string(code)); }
    void Relayout() override { calls.push_back("Relayout"); }
    void SelectFirstCell() override { calls.push_back("SelectFirstCell"); }
    int GetLastVisibleMeasure() override { return lastVisible; }
    int firstVisible = 1;
    int GetFirstVisibleMeasure() override { return firstVisible; }
    void SetCurrentMeasure(int m) override { currentMeasure = m; }
    void GetRegion(MeasureRect* r) override { *r = region; }
    // Accepted and dropped; it leaves no entry in calls.
    void InvalidateTrackRow(int) override {}
    bool IsTrackNameWide() override { return nameWide; }
    void SetTrackNameWide(bool w) override { nameWide = w; }
    bool IsInstrumentWide() override { return instrumentWide; }
    void SetInstrumentWide(bool w) override { instrumentWide = w; }
};

// A reader and writer whose results the test decides; a written song lands in `written`. A
// failed read is a file that is no MIDI file, a failed write a folder that does not exist.
struct FakeSongFiles final : ISongFiles {
    bool readOK = true;
    bool writeOK = true;
    WORD readTempo = 90;
    std::vector<std::string> writtenPaths;
    // Installs itself as the song reader and writer and puts back the previous one on destruction,
    // so instances must be destroyed in reverse order of creation.
    FakeSongFiles() { m_previous = SetSongFiles(this); }
    ~FakeSongFiles() override { SetSongFiles(m_previous); }
    // A successful read sets the tempo to readTempo, so a test can tell from the song's tempo that
    // the read happened.
    EngineResult Read(CSong& song, const std::string&) override {
        if (!readOK)
            return EngineError::FileNotMidi;
        song.SetTempo(readTempo);
        return {};
    }
    // A failed write carries ENOENT; only successful writes record their path.
    EngineResult Write(const CSong&, const std::string& path) override {
        if (!writeOK)
            return {EngineError::FileCreate, ENOENT};
        writtenPaths.push_back(path);
        return {};
    }

private:
    ISongFiles* m_previous;
};

// A created frame over the fakes, with the settings file in a temporary directory.
struct FrameFixture {
    // Declared first, so the directory outlives the frame, which is destroyed before it.
    QTemporaryDir config;
    FakeMidi* midi;
    FakePrompts* prompts;
    std::unique_ptr<CMainFrame> frame;
    bool created = false;

    // The environment is set before the frame exists, so its settings and state files land in this
    // fixture's fresh directory, and frames created later in the same test read the same place.
    // setup runs on the fake engine before the frame takes ownership of it; the raw midi and
    // prompts pointers stay valid while frame lives. With create false the test calls Create
    // itself.
    explicit FrameFixture(std::function<void(FakeMidi&)> setup = {}, bool create = true) {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
        auto m = std::make_unique<FakeMidi>();
        auto p = std::make_unique<FakePrompts>();
        midi = m.get();
        prompts = p.get();
        if (setup)
            setup(*midi);
        frame = std::make_unique<CMainFrame>(std::move(m), std::move(p));
        if (create)
            created = frame->Create();
    }
};
