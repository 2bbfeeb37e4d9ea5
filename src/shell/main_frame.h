// The main window: menu, transport bar across the top, the MDI area with the Track View and
// the Keyboard, and the status line at the bottom. It owns the current song and drives the
// transport as a small state machine over the engine's output and input sides.
#pragma once

#include "platform/types.h"
#include "playback/count_in.h"
#include "shell/prompts.h"
#include "shell/recent_files.h"
#include "shell/services.h"
#include "shell/views.h"
#include "song/track_list.h"
#include "song/transport.h"

#include <QMainWindow>
#include <map>
#include <memory>

class CEngineEvents;
class CSongHistory;
class CRecoveryStore;
class CSong;
class CStatusLine;
class CTransportBar;
class QMdiArea;
class QMenu;

class CMainFrame : public QMainWindow, public IEngineObserver {
    Q_OBJECT
public:
    CMainFrame(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts);
    ~CMainFrame() override;

    // Builds the bar, status line, menus and devices and starts an empty song. False when
    // the program cannot run (no output device, or it cannot be opened).
    bool Create();

    CSong* GetSong() const { return m_pSong.get(); }
    IMidiServices* GetMidi() const { return m_midi.get(); }
    CMidiOutWnd* GetMidiOut() const { return m_midi ? m_midi->GetMidiOut() : nullptr; }
    CMidiInWnd* GetMidiIn() const { return m_midi ? m_midi->GetMidiIn() : nullptr; }
    PLAYBACKBLOCK* GetPlaybackBlock() const {
        return m_midi ? m_midi->GetPlaybackBlock() : nullptr;
    }
    QMdiArea* GetMdiArea() const { return m_mdiArea; }
    // The signals that tell the views what the engine and the frame did.
    CEngineEvents* GetEngineEvents() const { return m_events; }
    // The MDI children, or nullptr while their window does not exist.
    ITrackView* GetTrackView() const { return m_pTrackView; }
    IKeyboardWnd* GetKeyboardWnd() const { return m_pKeyboardWnd; }
    // Takes a view made by its factory; forgets it when its window is destroyed.
    void AttachTrackView(ITrackView* view);
    void AttachKeyboardWnd(IKeyboardWnd* keyboard);

    // Moves the record flag to `track` (1-99) and MIDI thru to its channel; 0 leaves no
    // record track.
    void SetRecordTrack(int track);
    // Changes a track's channel (1-16, 127 none); MIDI thru follows the record track's.
    void SetTrackChannel(int track, BYTE channel);
    // The song's content changed outside the frame's own commands: changed flag, title, and
    // an undo step named after what changed.
    void SongModified();
    // Records what changed in the song since the last undo step as one step (named `label`,
    // or after what changed). While the song runs, the step is taken when it stops.
    void CommitChange(const std::string& label = {});
    CTransportBar* GetTransportBar() const { return m_transportBar; }
    CStatusLine* GetStatusLine() const { return m_statusLine; }

    // Called by the output side on each metronome beat; bFirst for the first after a start.
    void OnBeat(bool bFirst) override;
    // A looping playback went round to `tick`: the position and the Track View follow.
    void LoopBack(DWORD tick) override;
    // What Play with Loop on repeats: the measures of the region selected in the Track View,
    // or the whole song (measure 1 to its end, rounded up to the measure) when the selection
    // is a single cell (the insertion point a click leaves) or there is no Track View. Empty
    // for an empty song.
    LoopRange GetLoopRange() const;
    // Shows `tick` as the transport position (measure:beat:clock); returns its measure.
    int MovePositionToTick(DWORD tick);
    // A click in the Track View's grid while stopped.
    void MoveToMeasure(int measure);
    // A position typed into the transport bar, while stopped; false (nothing moves) when
    // running or when the beat or clock is outside the measure.
    bool MoveToPosition(int measure, int beat, int clock);
    // End of song, Stop and Rewind: stop whatever runs and restore the idle interface.
    void StopTransport() override;
    void TakeMerged(WORD track) override;
    // MIDI thru moved to this channel: the keyboard and the views follow.
    void ThruChannelChanged(BYTE channel);
    void InputMessage(DWORD message) override;
    void DisableEditingMenus();
    void EnableEditingMenus();
    // Shows the idle, playing or recording text.
    void RefreshStatus();
    // The status prompt for a menu item (flags MF_POPUP, MF_SEPARATOR, or MENU_CLOSED).
    void OnMenuSelect(int itemId, UINT flags, bool outputPopup = false);
    // The transport bar's position moved to `measure`.
    void OnPositionMeasure(int measure);

    // Menu commands by id (also reached from the Track View's column headers).
    void OnCommand(int id);
    // Transport messages: posted, handled from the event loop.
    void PostTransportMessage(UINT message);
    void OnTransportMessage(UINT message);

    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    // Renders the song to an audio file chosen by the user; a cancelled export leaves nothing.
    void OnFileExportAudio();
    // Reads `path` into a new song that replaces the current one; the current song stays
    // when the file cannot be read.
    void OpenFile(const std::string& path);
    // File > Open Recent: a file that is gone is taken off the list, with a message.
    void OpenRecentFile(const QString& path);
    const CRecentFiles& GetRecentFiles() const { return m_recent; }
    QMenu* GetRecentMenu() const { return m_recentMenu; }
    void OnRecord();
    // Starts playing and recording from startTick (after the count-in, when there is one).
    void StartRecordingAt(DWORD startTick);
    bool IsCountingIn() const { return m_countIn.IsRunning(); }
    void OnPlay();
    void OnStop();
    void OnRewind();
    void OnShowKeyboard();
    void OnShowTrackView();

    // Crash safety: writes the changed song to this instance's recovery file (the timer does
    // this every few minutes), and at start-up offers to restore one that a crashed instance
    // left. OfferRecovery returns true when a song was restored.
    void WriteRecovery();
    bool OfferRecovery();
    CRecoveryStore* GetRecovery() const { return m_recovery.get(); }

    int QuerySaveChanges();
    bool PromptSaveAs();
    bool SaveSong();
    void NewSong(bool bRefresh);

    // Shows the MDI child holding `window` maximized and makes it the active one.
    void MaximizeChild(QWidget* window);

    QAction* GetAction(int id) const;
    QMenu* GetOutputMenu() const { return m_outputMenu; }
    int GetOutputPos() const { return m_outputPos; }
    bool IsMetronome() const { return m_bMetronome; }
    bool IsCountIn() const { return m_bCountIn; }
    bool IsLoop() const { return m_bLoop; }
    TakeMode GetTakeMode() const { return m_takeMode; }
    // "Cantorix - " + the song's title.
    void UpdateTitle();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A MIDI file dropped on the window opens as File Open would open it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    int BuildOutputMenu(int deviceCount);
    // Puts the entries of the mapper and `deviceCount` devices into the Output Devices menu,
    // none checked, enabled as the entries before them.
    void FillOutputMenu(int deviceCount);
    // Takes the device list again and rebuilds the menu; the device in use stays checked.
    void RefreshOutputMenu();
    void RebuildWindowMenu();
    void WatchMenu(QMenu* menu, bool topLevel);
    void WatchSystemMenu(QMenu* menu);
    QAction* AddCommand(QMenu* menu, int id, const QString& text);
    void EnableCommand(int id, bool enable);
    // MIDI thru on the current song's record track channel (none without a record track).
    void ApplyThruChannel();
    // The song was replaced: views reset, thru on its record track, position at the start.
    void SongReplaced();
    // Makes `song` the current one; the title follows its changed flag from now on.
    void AdoptSong(std::unique_ptr<CSong> song);
    void RebuildRecentMenu();
    void StartRecovery();
    // Where the Open and Save As dialogs start: the song's folder, else the last one used.
    std::string StartFolder() const;

    void OnEditCut(int id);
    void OnEditCopy();
    void OnEditPaste();
    void OnEditPasteRepeat();
    void OnEditAdjust(int id);
    void OnEditUndo(bool redo);
    // Undo and Redo named after their steps, enabled when there is one and nothing runs.
    void UpdateUndoActions();
    // A new song: nothing to undo, and it is as it was saved.
    void ResetHistory();
    void OnWideColumn(int id);
    void OnMetronome();
    void OnLoop();
    void OnTimeSignature();
    void OnOutputDevice(int id);
    void EnablePasteIfClipboard();
    void TileHorizontally();

    std::unique_ptr<IMidiServices> m_midi;
    std::unique_ptr<IPrompts> m_prompts;
    CStatusLine* m_statusLine = nullptr;
    CTransportBar* m_transportBar = nullptr;
    QMdiArea* m_mdiArea = nullptr;
    CEngineEvents* m_events = nullptr;
    ITrackView* m_pTrackView = nullptr;
    IKeyboardWnd* m_pKeyboardWnd = nullptr;
    std::unique_ptr<CSong> m_pSong;
    std::unique_ptr<CSongHistory> m_history;
    QMenu* m_outputMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    CRecentFiles m_recent;
    std::unique_ptr<CRecoveryStore> m_recovery;
    std::map<int, QAction*> m_actions;
    int m_outputPos = 0;
    QString m_outputName; // the output device in use
    QActionGroup* m_outputGroup = nullptr;
    bool m_bMetronome = false;
    TakeMode m_takeMode = TakeMode::Replace;
    bool m_bCountIn = false;
    bool m_bLoop = false;
    LoopRange m_playLoop; // the loop of the playback that runs (empty: none)
    CCountIn m_countIn;
    bool m_created = false;
};
