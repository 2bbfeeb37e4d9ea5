// The transport state machine, the beats of a running song, the position and the tempo.
#include "shell_test_support.h"

#include "platform/messages.h"
#include "platform/sim_timer.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/panel.h"
#include "shell/transport_bar.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <optional>

namespace {

// A song with one note from 0 to 1900 (just inside measure 2 in 4/4).
void AddNote(CSong& song) {
    // Both events go to track 1: a note on at tick 0 and its note off at 1900; with 960 ticks per
    // 4/4 measure the song's last event falls in measure 2.
    CEventList& events = song.GetTrack(1)->GetEventList();
    events.AddTail(CMidiEvent(0, 0x90, 60, 100, 1));
    events.AddTail(CMidiEvent(1900, 0x80, 60, 0, 1));
}

// True only when New, Copy, Time Signature and the first Output menu entry are all disabled, the
// state kept while the song runs.
bool EditingGrayed(CMainFrame& f) {
    return !f.GetAction(ID_FILE_NEW)->isEnabled() && !f.GetAction(ID_EDIT_COPY)->isEnabled() &&
           !f.GetAction(ID_SET_TIME_SIGNATURE)->isEnabled() &&
           !f.GetOutputMenu()->actions().first()->isEnabled();
}

// The stopped state: a wider set of editing entries, including Save As, Cut and Adjust Pitch, must
// all be enabled.
bool EditingEnabled(CMainFrame& f) {
    return f.GetAction(ID_FILE_NEW)->isEnabled() && f.GetAction(ID_FILE_SAVEAS)->isEnabled() &&
           f.GetAction(ID_EDIT_CUT_LEAVE)->isEnabled() &&
           f.GetAction(ID_EDIT_ADJUST_PITCH)->isEnabled() &&
           f.GetAction(ID_SET_TIME_SIGNATURE)->isEnabled() &&
           f.GetOutputMenu()->actions().first()->isEnabled();
}

} // namespace

class TransportTest : public QObject {
    Q_OBJECT
private slots:
    void stateTable_data();
    void stateTable();
    void startTickFromPosition();
    void postedButtonsReachFrame();
    void beatsAdvancePositionAndPageView();
    void rewindStopsAndReturnsToStart();
    void gridClickIgnoredWhileRunning();
    void exitDuringPlaybackStopsThenAsks();
    void tempoArrows_data();
    void tempoArrows();
    void tempoScrollBarArrows();
    void tempoDisplayFollowsTheTempoMap();
    void positionOperations();
    void outputEntriesGrayedWhileRunning();
    void failedStartLeavesMenusEnabled();
    void keys_data();
    void keys();
    void litWhileRunning();
    void typedTempoAndWheel();
    void parsePosition_data();
    void parsePosition();
    void typedPosition();
    void countInDelaysTheRecordingByOneMeasure();
    void loopButtonAndSettingStayInStep();
    void playLoopsTheSelectionOrTheWholeSong_data();
    void playLoopsTheSelectionOrTheWholeSong();
    void loopBackMovesThePositionAndTheView();
};

// Each row starts from a state, applies one event and names the state it must end in, the status
// line text (empty means untouched), the last reported message, and how many Play and Stop calls
// the event alone caused.
void TransportTest::stateTable_data() {
    QTest::addColumn<QString>("state"); // stopped, playing, recording, armed
    QTest::addColumn<QString>("event"); // play, record, stop, rewind
    QTest::addColumn<bool>("songHasEvents");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("stops");

    QTest::newRow("stopped play") << "stopped"
                                  << "play" << true << "playing"
                                  << "Playing..."
                                  << "" << 1 << 0;
    QTest::newRow("stopped play, no event after") << "stopped"
                                                  << "play" << false << "stopped"
                                                  << ""
                                                  << "End Of Song" << 0 << 0;
    QTest::newRow("stopped record") << "stopped"
                                    << "record" << true << "recording"
                                    << "Recording..."
                                    << "" << 1 << 0;
    // Recording refused for lack of a record track leaves the output playing, so the row ends
    // armed and the status reads as playing.
    QTest::newRow("stopped record, no record track")
        << "stopped"
        << "record" << true << "armed"
        << "Playing..."
        << "Please select a track to record first." << 1 << 0;
    QTest::newRow("playing play") << "playing"
                                  << "play" << true << "playing"
                                  << "Playing..."
                                  << "" << 0 << 0;
    QTest::newRow("playing record")
        << "playing"
        << "record" << true << "playing"
        << ""
        << "Please stop the song from playing before recording. " << 0 << 0;
    // Play while recording changes nothing and shows nothing.
    QTest::newRow("recording play") << "recording"
                                    << "play" << true << "recording"
                                    << ""
                                    << "" << 0 << 0;
    QTest::newRow("recording record") << "recording"
                                      << "record" << true << "recording"
                                      << "Recording..."
                                      << "" << 0 << 0;
    QTest::newRow("playing stop") << "playing"
                                  << "stop" << true << "stopped"
                                  << " "
                                  << "" << 0 << 1;
    QTest::newRow("recording stop") << "recording"
                                    << "stop" << true << "stopped"
                                    << " "
                                    << "" << 0 << 1;
    QTest::newRow("armed stop") << "armed"
                                << "stop" << true << "stopped"
                                << " "
                                << "" << 0 << 1;
    // Stop when already stopped reaches no engine Stop but still sets the blank status.
    QTest::newRow("stopped stop") << "stopped"
                                  << "stop" << true << "stopped"
                                  << " "
                                  << "" << 0 << 0;
    QTest::newRow("playing rewind") << "playing"
                                    << "rewind" << true << "stopped"
                                    << " "
                                    << "" << 0 << 1;
    // "end" stands for the frame stopping the transport itself, through StopTransport.
    QTest::newRow("recording end of song") << "recording"
                                           << "end" << true << "stopped"
                                           << " "
                                           << "" << 0 << 1;
}

void TransportTest::stateTable() {
    QFETCH(QString, state);
    QFETCH(QString, event);
    QFETCH(bool, songHasEvents);
    QFETCH(QString, next);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(int, plays);
    QFETCH(int, stops);

    // Collects reported messages; its last one is compared with the row's message.
    CapturingReporter reporter;
    FrameFixture f;
    CMainFrame& frame = *f.frame;
    // Rows without events leave the song empty, which Play answers with End Of Song and no engine
    // call.
    if (songHasEvents)
        AddNote(*frame.GetSong());

    // Bring the frame into the starting state through its own commands.
    if (state == "playing") {
        frame.OnPlay();
    } else if (state == "recording") {
        frame.OnRecord();
    } else if (state == "armed") {
        // Refusal is switched on only for the one call that must leave the frame armed.
        f.midi->recordRefuses = true;
        frame.OnRecord();
        f.midi->recordRefuses = false;
    }
    // The baseline is taken after the starting state is reached, so counts, messages and the
    // status line reflect only the event under test; the "unchanged" text shows whether the event
    // touched the status line.
    reporter.messages.clear();
    frame.GetStatusLine()->SetText("unchanged");
    int plays0 = f.midi->plays;
    int stops0 = f.midi->stops;

    // Only a row whose next state is armed makes the event's recording refuse.
    f.midi->recordRefuses = next == "armed";
    if (event == "play")
        frame.OnPlay();
    else if (event == "record")
        frame.OnRecord();
    else if (event == "stop")
        frame.OnStop();
    else if (event == "rewind")
        frame.OnRewind();
    else if (event == "end")
        frame.StopTransport();

    QCOMPARE(f.midi->plays - plays0, plays);
    QCOMPARE(f.midi->stops - stops0, stops);
    QCOMPARE(QString::fromStdString(reporter.Last()), message);
    QString shown = frame.GetStatusLine()->Text();
    // An empty status column means the event must leave the "unchanged" text in place.
    QCOMPARE(shown, status.isEmpty() ? QString("unchanged") : status);

    // Armed counts as running: any state other than stopped grays editing.
    bool running = next != "stopped";
    QCOMPARE(bool(f.midi->playing), running);
    QCOMPARE(bool(f.midi->recording), next == "recording");
    QVERIFY(running ? EditingGrayed(frame) : EditingEnabled(frame));
    // Paste stays gray: nothing was ever copied.
    QVERIFY(!frame.GetAction(ID_EDIT_PASTE)->isEnabled());
    // Exit and Metronome stay enabled in every state.
    QVERIFY(frame.GetAction(ID_FILE_EXIT)->isEnabled());
    QVERIFY(frame.GetAction(ID_SET_METRONOME)->isEnabled());
}

void TransportTest::startTickFromPosition() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    f.frame->GetTransportBar()->SetPosition(1, 3, 10);
    f.frame->OnPlay();
    // Measure 1, beat 3, clock 10 in 4/4 is 2 × 240 + 10 = 490 ticks; a playback reaches PostStart
    // once.
    QCOMPARE(f.midi->lastStart, DWORD(2 * 240 + 10));
    QCOMPARE(f.midi->starts, 1);
    QCOMPARE(f.midi->lastRecordingFlag, false);
    f.frame->OnStop();

    // Recording starts at the position's measure, with the metronome flag handed on.
    f.frame->OnCommand(ID_SET_METRONOME);
    f.frame->GetTransportBar()->SetPosition(3, 2, 0);
    f.frame->OnRecord();
    QCOMPARE(f.midi->recordMeasure, WORD(3));
    // Measure 3, beat 2 in 4/4 is 2 × 960 + 240 = 2160 ticks.
    QCOMPARE(f.midi->lastStart, DWORD(2 * 960 + 240));
    QCOMPARE(f.midi->lastRecordingFlag, true);
    QVERIFY(f.midi->beep);
    QCOMPARE(f.midi->starts, 1); // the input side starts a recording
}

void TransportTest::postedButtonsReachFrame() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    // Button 102 is Play and 103 is Stop; a click posts the command, so the engine sees nothing
    // until the event loop runs.
    f.frame->GetTransportBar()->Button(102)->click();
    QCOMPARE(f.midi->plays, 0); // posted, not yet handled
    // Waits up to two seconds, processing events, for the posted command to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(f.midi->plays, 1, 2000);
    f.frame->GetTransportBar()->Button(103)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.midi->stops, 1, 2000);
}

void TransportTest::beatsAdvancePositionAndPageView() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // Measure 2 is the last visible one, so the view must page forward once the position reaches
    // it.
    view.lastVisible = 2;
    AddNote(*f.frame->GetSong());
    CTransportBar* bar = f.frame->GetTransportBar();
    f.frame->OnPlay();

    // The position is read after the first call and after each of eight more, nine readings across
    // measures 1 to 3 of 4/4.
    QStringList shown;
    // The first call, with true, leaves the position at 1:1:0; each call with false then advances
    // one beat.
    f.frame->OnBeat(true);
    shown << bar->PositionText().trimmed();
    for (int i = 0; i < 8; ++i) {
        f.frame->OnBeat(false);
        shown << bar->PositionText().trimmed();
    }
    QCOMPARE(shown, (QStringList{"001 : 01 : 000", "001 : 02 : 000", "001 : 03 : 000",
                                 "001 : 04 : 000", "002 : 01 : 000", "002 : 02 : 000",
                                 "002 : 03 : 000", "002 : 04 : 000", "003 : 01 : 000"}));
    // The view paged once, when measure 2 (its last visible) was about to come up, and its
    // mark moved on at each measure's last beat.
    QCOMPARE(std::count(view.calls.begin(), view.calls.end(), "H" + std::to_string(SB_PAGEDOWN)),
             1);
    QCOMPARE(view.currentMeasure, 3);
}

void TransportTest::rewindStopsAndReturnsToStart() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    AddNote(*f.frame->GetSong());
    f.frame->GetTransportBar()->SetPosition(4, 2, 7);
    f.frame->OnPlay();
    f.frame->OnRewind();
    QVERIFY(!f.midi->playing);
    // Rewind both stops the engine and puts the position at 1:1:0, sending the view to its top and
    // marking measure 1.
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    001 : 01 : 000"));
    QVERIFY(std::find(view.calls.begin(), view.calls.end(), "H" + std::to_string(SB_TOP)) !=
            view.calls.end());
    QCOMPARE(view.currentMeasure, 1);
}

void TransportTest::gridClickIgnoredWhileRunning() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    f.frame->OnPlay();
    // While playing, the position belongs to the song, so moving to a measure is ignored.
    f.frame->MoveToMeasure(5);
    QCOMPARE(f.frame->GetTransportBar()->GetMeasure(), 1);
    f.frame->OnStop();
    f.frame->MoveToMeasure(5);
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    005 : 01 : 000"));
    f.frame->MoveToMeasure(0); // refused, unchanged
    QCOMPARE(f.frame->GetTransportBar()->GetMeasure(), 5);
}

void TransportTest::exitDuringPlaybackStopsThenAsks() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    // A changed song makes closing ask whether to save; the scripted Cancel keeps the window open.
    f.frame->GetSong()->SetChanged(TRUE);
    f.frame->show();
    f.frame->OnPlay();
    f.prompts->answers = {IDCANCEL};
    // close() returns false because it was cancelled, yet the playback has already stopped and
    // editing is back.
    QVERIFY(!f.frame->close());
    QVERIFY(!f.midi->playing);
    QCOMPARE(f.prompts->questions, 1);
    QVERIFY(EditingEnabled(*f.frame));
    QVERIFY(f.frame->isVisible());
}

void TransportTest::tempoArrows_data() {
    QTest::addColumn<int>("tempo");
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("changed");
    // The up arrow raises the tempo by one and the down arrow lowers it, both within 1 to 300; at
    // a limit neither the tempo nor the changed flag moves.
    QTest::newRow("up from 120") << 120 << uint(SB_LINEUP) << 121 << true;
    QTest::newRow("down from 120") << 120 << uint(SB_LINEDOWN) << 119 << true;
    QTest::newRow("up at 300") << 300 << uint(SB_LINEUP) << 300 << false;
    QTest::newRow("down at 1") << 1 << uint(SB_LINEDOWN) << 1 << false;
    QTest::newRow("up from 1") << 1 << uint(SB_LINEUP) << 2 << true;
    QTest::newRow("down from 300") << 300 << uint(SB_LINEDOWN) << 299 << true;
    // Any other scroll code stores the same tempo again and still marks the song changed.
    QTest::newRow("other code stores again") << 90 << uint(SB_PAGEUP) << 90 << true;
}

void TransportTest::tempoArrows() {
    QFETCH(int, tempo);
    QFETCH(uint, code);
    QFETCH(int, after);
    QFETCH(bool, changed);
    FrameFixture f;
    CSong* song = f.frame->GetSong();
    song->SetTempo(WORD(tempo));
    // Cleared so the row can tell whether the arrow marked the song changed.
    song->SetChanged(FALSE);
    f.frame->GetTransportBar()->OnVScroll(code);
    QCOMPARE(int(song->GetTempo()), after);
    QCOMPARE(bool(song->IsChanged()), changed);
}

void TransportTest::tempoScrollBarArrows() {
    FrameFixture f;
    QScrollBar* arrows = f.frame->GetTransportBar()->TempoArrows();
    // A single-step subtract raises the tempo here: two of them take 120 to 122, and one add
    // brings it back to 121.
    arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);
    arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(122));
    arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(121));
    QVERIFY(f.frame->GetSong()->IsChanged());
}

void TransportTest::tempoDisplayFollowsTheTempoMap() {
    FrameFixture f;
    CTransportBar* bar = f.frame->GetTransportBar();
    QCOMPARE(bar->TempoText(), QString("120"));
    // A ritardando from 120 to 60 at measure 3, as a file brings it.
    CSong* song = f.frame->GetSong();
    // Three-byte tempo payloads, placed in the conductor at tick 0 and at tick 1920, the start of
    // measure 3 in 4/4.
    const BYTE fast[3] = {0x07, 0xA1, 0x20};
    const BYTE slow[3] = {0x0F, 0x42, 0x40};
    song->GetConductor().AddTail(CMidiEvent::MakeMeta(0, META_TEMPO, fast));
    song->GetConductor().AddTail(CMidiEvent::MakeMeta(1920, META_TEMPO, slow));
    // Signals the edit so the frame rereads the tempo map before the display is checked.
    emit f.frame->GetEngineEvents()->songEdited();
    QVERIFY(bar->SetPosition(3, 1, 0));
    QCOMPARE(bar->TempoText(), QString("60"));
    // 2:4:239 is tick 960 + 3 × 240 + 239 = 1919, the last tick before the change, so the first
    // tempo still shows.
    QVERIFY(bar->SetPosition(2, 4, 239));
    QCOMPARE(bar->TempoText(), QString("120"));
    // The arrows change the first tempo; the later one keeps its ratio.
    bar->OnVScroll(SB_LINEUP);
    bar->OnVScroll(SB_LINEUP);
    QCOMPARE(song->GetTempo(), WORD(122));
    QCOMPARE(bar->TempoText(), QString("122"));
    // Tick 3840 lies after the change; the later tempo keeps its ratio to the first: 122 × 60 /
    // 120 = 61.
    QVERIFY(bar->SetPosition(5, 1, 0));
    QCOMPARE(bar->TempoText(), QString("61"));
}

void TransportTest::positionOperations() {
    CSongPosition p;
    QVERIFY(p.Set(3, 2, 10));
    // Measure 3, beat 2, clock 10 in 4/4: 2 × 960 + 240 + 10 = 2170.
    QCOMPARE(p.GetTicks(4, 4), DWORD(2170));
    QVERIFY(p.Set(4, 3, 0));
    // In 3/4 beat 3 is the last, so advancing wraps to beat 1 of measure 5; from beat 2 it only
    // moves to beat 3.
    p.AdvanceBeat(3, 4);
    QCOMPARE(p.m_measure, 5);
    QCOMPARE(p.m_beat, short(1));
    QVERIFY(p.Set(4, 2, 0));
    p.AdvanceBeat(3, 4);
    QCOMPARE(p.m_measure, 4);
    QCOMPARE(p.m_beat, short(3));
    // Beat 0 and a negative clock are refused, and a refused Set leaves the position as it was.
    QVERIFY(!p.Set(1, 0, 0));
    QVERIFY(!p.Set(1, 1, -1));
    QCOMPARE(p.m_beat, short(3));

    FrameFixture f;
    f.frame->GetTransportBar()->SetPosition(12, 3, 45);
    // The text leads with four spaces and zero-pads the measure to three digits, the beat to two
    // and the clock to three.
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    012 : 03 : 045"));
}

void TransportTest::outputEntriesGrayedWhileRunning() {
    // Fourteen devices make a long Output menu; every entry, not only the first, must gray while
    // running.
    FrameFixture f([](FakeMidi& m) {
        m.devices.clear();
        for (int i = 0; i < 14; ++i)
            m.devices.push_back("Port " + std::to_string(i));
    });
    AddNote(*f.frame->GetSong());
    f.frame->OnPlay();
    for (QAction* a : f.frame->GetOutputMenu()->actions())
        QVERIFY(!a->isEnabled());
    f.frame->OnStop();
    for (QAction* a : f.frame->GetOutputMenu()->actions())
        QVERIFY(a->isEnabled());
}

void TransportTest::failedStartLeavesMenusEnabled() {
    // Each start path runs on its own fresh fixture, with Play failing in the engine.
    for (bool record : {false, true}) {
        FrameFixture f;
        AddNote(*f.frame->GetSong());
        f.midi->playFails = true;
        if (record)
            f.frame->OnRecord();
        else
            f.frame->OnPlay();
        QVERIFY(EditingEnabled(*f.frame));
        // A start that failed never reaches PostStart, and the status line is left blank.
        QCOMPARE(f.midi->starts, 0);
        QCOMPARE(f.frame->GetStatusLine()->Text(), QString(" "));
    }
}

// Defines main for TransportTest; the class is declared above, so the slot definitions below it
// still belong to the test.
QTEST_MAIN(TransportTest)
// The keys of the shown window, from wherever the focus is: each runs its command, and Space
// never records.
void TransportTest::keys_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("running"); // the song runs before the key
    QTest::addColumn<QString>("expect");

    // Space toggles: it plays a stopped song and stops a running one.
    QTest::newRow("Space plays") << QKeySequence(Qt::Key_Space) << false << "playing";
    QTest::newRow("Space stops") << QKeySequence(Qt::Key_Space) << true << "stopped";
    QTest::newRow("Ctrl+R records") << QKeySequence(Qt::CTRL | Qt::Key_R) << false << "recording";
    QTest::newRow("keypad * records")
        << QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk) << false << "recording";
    QTest::newRow("Home rewinds") << QKeySequence(Qt::Key_Home) << false << "at start";
    QTest::newRow("Ctrl+C copies") << QKeySequence(Qt::CTRL | Qt::Key_C) << false << "copied";
    QTest::newRow("Ctrl+X cuts leaving the hole")
        << QKeySequence(Qt::CTRL | Qt::Key_X) << false << "cut, hole left";
    QTest::newRow("Ctrl+Shift+X cuts deleting the hole")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X) << false << "cut, hole closed";
    QTest::newRow("F1 opens help") << QKeySequence(Qt::Key_F1) << false << "help";
    QTest::newRow("Ctrl+L switches Loop") << QKeySequence(Qt::CTRL | Qt::Key_L) << false << "loop";
    // Loop cannot change while the song runs, so Ctrl+L then leaves it as it was.
    QTest::newRow("Ctrl+L leaves Loop while running")
        << QKeySequence(Qt::CTRL | Qt::Key_L) << true << "loop kept";
}

void TransportTest::keys() {
    QFETCH(QKeySequence, key);
    QFETCH(bool, running);
    QFETCH(QString, expect);
    // The clipboard is shared between rows, so it is emptied before and after each one.
    ClipboardClear();
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    CSong& song = *f.frame->GetSong();
    AddNote(song);
    // A later note; cutting measure 1 (960 ticks) with the hole closed moves it back by 960.
    song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(2000, 0x90, 64, 100, 1));
    song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(2100, 0x80, 64, 0, 1));
    // Arms track 1 so the record keys have a track to record into.
    song.GetTrack(1)->SetRecord();
    f.frame->show();
    QApplication::setActiveWindow(f.frame.get());
    QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
    // The focus is on the work area, not on a transport button.
    QVERIFY(!qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    // Measure 2 is where playback starts; copy and cut act on the view's default selection,
    // measure 1 of track 1.
    f.frame->GetTransportBar()->SetPosition(2, 1, 0);
    if (running) {
        f.frame->OnPlay();
        QVERIFY(f.midi->playing);
    }

    const bool loopBefore = f.frame->IsLoop();
    // Keys whose command is posted are checked with QTRY, which runs the event loop until the
    // result appears.
    QTest::keySequence(f.frame.get(), key);
    if (expect == "playing") {
        QTRY_VERIFY(f.midi->playing);
        QVERIFY(!f.midi->lastRecordingFlag);
    } else if (expect == "stopped") {
        QTRY_COMPARE(f.midi->stops, 1);
        QVERIFY(!f.midi->playing);
    } else if (expect == "recording") {
        QTRY_VERIFY(f.midi->recording);
    } else if (expect == "at start") {
        QTRY_COMPARE(f.frame->GetTransportBar()->GetMeasure(), short(1));
    } else if (expect == "copied") {
        QVERIFY(!ClipboardIsEmpty());
        // Copy leaves all four events of track 1 in place.
        QCOMPARE(song.GetTrack(1)->GetEventCount(), DWORD(4));
    } else if (expect == "cut, hole left") {
        // Cutting measure 1 removes the first note's two events; the second note stays at 2000.
        QCOMPARE(song.GetTrack(1)->GetEventCount(), DWORD(2));
        QCOMPARE(song.GetTrack(1)->GetEventList().GetHead().GetTime(), DWORD(2000));
    } else if (expect == "cut, hole closed") {
        QCOMPARE(song.GetTrack(1)->GetEventCount(), DWORD(2));
        // With the hole closed the second note moves back one measure: 2000 − 960 = 1040.
        QCOMPARE(song.GetTrack(1)->GetEventList().GetHead().GetTime(), DWORD(1040));
    } else if (expect == "help") {
        QCOMPARE(f.prompts->helpPage, QString("index.html"));
    } else if (expect == "loop") {
        QTRY_VERIFY(f.frame->IsLoop() != loopBefore);
        QCOMPARE(f.frame->GetAction(ID_SET_LOOP)->isChecked(), f.frame->IsLoop());
    } else if (expect == "loop kept") {
        QCOMPARE(f.frame->IsLoop(), loopBefore);
    }
    // Only the record keys may start a recording; Space in particular never does.
    if (expect != "recording")
        QVERIFY(!f.midi->recording);
    ClipboardClear();
}

void TransportTest::litWhileRunning() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    f.frame->GetSong()->GetTrack(1)->SetRecord();
    auto* bar = f.frame->GetTransportBar();
    // Button 101 is Record and 102 Play; IsLit is the drawn state of the button.
    auto lit = [&](int id) { return static_cast<CBitmapButton*>(bar->Button(id))->IsLit(); };
    f.frame->OnPlay();
    QVERIFY(lit(102) && !lit(101));
    QVERIFY(bar->Button(102)->isChecked()); // what assistive technology reads
    f.frame->OnStop();
    QVERIFY(!lit(102) && !lit(101));
    f.frame->OnRecord();
    QVERIFY(!lit(102) && lit(101));
    f.frame->OnStop();
    // After Stop the record button is neither lit nor checked.
    QVERIFY(!lit(101) && !bar->Button(101)->isChecked());
}

void TransportTest::typedTempoAndWheel() {
    FrameFixture f;
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    CSong& song = *f.frame->GetSong();
    auto* bar = f.frame->GetTransportBar();
    QWidget* box = bar->TempoDisplay();

    // A click on the tempo box opens an editor in place; Return applies the typed value and closes
    // it.
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(bar->TempoEditor());
    QTest::keyClicks(bar->TempoEditor(), "95");
    QTest::keyClick(bar->TempoEditor(), Qt::Key_Return);
    QCOMPARE(song.GetTempo(), WORD(95));
    QTRY_VERIFY(!bar->TempoEditor());

    // Out of range never reaches the song; Escape leaves it as it was.
    bar->BeginTempoEdit();
    bar->TempoEditor()->setText("");
    // 400 is above the top tempo of 300, so Return keeps the editor open and the song at 95.
    QTest::keyClicks(bar->TempoEditor(), "400");
    QTest::keyClick(bar->TempoEditor(), Qt::Key_Return);
    QCOMPARE(song.GetTempo(), WORD(95));
    QTest::keyClick(bar->TempoEditor(), Qt::Key_Escape);
    QTRY_VERIFY(!bar->TempoEditor());

    // An angle delta of 240 is two standard wheel steps of 120, each raising the tempo by one: 95
    // to 97.
    QWheelEvent up(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &up);
    QCOMPARE(song.GetTempo(), WORD(97));
    // The wheel change is one undoable edit named Tempo.
    QCOMPARE(f.frame->GetAction(ID_EDIT_UNDO)->text(), QString("&Undo Tempo"));
}

void TransportTest::parsePosition_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("measure");
    QTest::addColumn<int>("beat");
    QTest::addColumn<int>("clock");
    // A measure alone means beat 1, clock 0; spaces around the parts and the padded display form
    // are accepted.
    QTest::newRow("measure") << "12" << true << 12 << 1 << 0;
    QTest::newRow("measure:beat") << "12:3" << true << 12 << 3 << 0;
    QTest::newRow("all three, spaced") << " 12 : 3 : 45 " << true << 12 << 3 << 45;
    QTest::newRow("as displayed") << "    012 : 03 : 045" << true << 12 << 3 << 45;
    // Empty text, a non-digit, a minus sign and a fourth part all fail.
    QTest::newRow("empty") << "" << false << 0 << 0 << 0;
    QTest::newRow("letters") << "12:a" << false << 0 << 0 << 0;
    QTest::newRow("negative") << "-1" << false << 0 << 0 << 0;
    QTest::newRow("four parts") << "1:1:1:1" << false << 0 << 0 << 0;
}

void TransportTest::parsePosition() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    int m = 0, b = 0, c = 0;
    QCOMPARE(bool(CTransportBar::ParsePosition(text, &m, &b, &c)), ok);
    // The outputs are compared only when parsing succeeded.
    if (ok) {
        QFETCH(int, measure);
        QFETCH(int, beat);
        QFETCH(int, clock);
        QCOMPARE(m, measure);
        QCOMPARE(b, beat);
        QCOMPARE(c, clock);
    }
}

void TransportTest::typedPosition() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    AddNote(*f.frame->GetSong());
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    auto* bar = f.frame->GetTransportBar();
    // Counts positionChanged signals, so an accepted move must emit exactly one.
    QSignalSpy moved(f.frame->GetEngineEvents(), &CEngineEvents::positionChanged);

    QTest::mouseClick(bar->PositionDisplay(), Qt::LeftButton);
    QVERIFY(bar->PositionEditor());
    bar->PositionEditor()->setText("3:2:10");
    QTest::keyClick(bar->PositionEditor(), Qt::Key_Return);
    // 3:2:10 is accepted, shown in display form, and moves the view's mark to measure 3.
    QCOMPARE(bar->PositionText(), QString("    003 : 02 : 010"));
    QCOMPARE(view.currentMeasure, 3);
    QCOMPARE(moved.count(), 1);

    // Beat 5 of a 4/4 measure, or a clock past the beat, is refused and the editor stays.
    for (const char* bad : {"3:5", "3:1:240", "x"}) {
        // Waits for the previous editor to close before opening another; on the first pass that is
        // the one Return closed.
        QTRY_VERIFY(!bar->PositionEditor());
        bar->BeginPositionEdit();
        bar->PositionEditor()->setText(bad);
        QTest::keyClick(bar->PositionEditor(), Qt::Key_Return);
        // The refused text keeps the editor open and the position unchanged; Escape then closes
        // it.
        QVERIFY2(bar->PositionEditor(), bad);
        QCOMPARE(bar->PositionText(), QString("    003 : 02 : 010"));
        QTest::keyClick(bar->PositionEditor(), Qt::Key_Escape);
    }

    // While the song runs the position is the song's.
    f.midi->playing = true;
    // Setting the fake's flag is enough for the frame to treat the song as running and refuse the
    // move.
    QVERIFY(!f.frame->MoveToPosition(5, 1, 0));
    QCOMPARE(bar->GetMeasure(), short(3));
}

// With Count-in on, Record clicks one measure (3 beats of 3/4 at 120: 500 ms each, the first
// higher) and starts the recording exactly when the measure ends; Stop during it starts
// nothing. In simulated time.
void TransportTest::countInDelaysTheRecordingByOneMeasure() {
    // Timers run on simulated time while scope lives, so clicks and the start fire only when the
    // loop below advances that time.
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    FrameFixture f;
    CSong& song = *f.frame->GetSong();
    AddNote(song);
    song.GetTrack(1)->SetRecord();
    song.SetTimeSignature(3, 4);
    f.frame->GetAction(ID_SET_COUNT_IN)->trigger();
    QVERIFY(f.frame->IsCountIn());
    f.frame->GetTransportBar()->SetPosition(2, 1, 0);

    // Alternates dispatching posted messages and jumping to the next timer deadline until no timer
    // is left; startedNs takes the simulated time of the first pass that finds the recording
    // running.
    auto run = [&](std::int64_t* startedNs) {
        for (;;) {
            DispatchPostedMessages();
            if (startedNs && *startedNs < 0 && f.midi->recording)
                *startedNs = sim.NowNs();
            const std::int64_t next = sim.NextDeadlineNs();
            if (next < 0)
                break;
            sim.RunUntil(next);
        }
    };

    const std::int64_t t0 = sim.NowNs();
    f.frame->OnRecord();
    // During the count-in nothing has played yet, but the record button is lit and editing is
    // already gray.
    QVERIFY(f.frame->IsCountingIn());
    QVERIFY(!f.midi->recording && f.midi->plays == 0);
    auto* record = static_cast<CBitmapButton*>(f.frame->GetTransportBar()->Button(101));
    QVERIFY(record->IsLit());
    QVERIFY(!f.frame->GetAction(ID_FILE_NEW)->isEnabled());
    std::int64_t started = -1;
    run(&started);
    QCOMPARE(f.midi->clicks, (std::vector<bool>{true, false, false}));
    // The recording starts 1,000,000 ns plus three beats of 500,000,000 ns after Record, 1.501 s
    // in all.
    QCOMPARE(started - t0, std::int64_t(1'000'000) + 3 * std::int64_t(500'000'000));
    QVERIFY(f.midi->recording);
    // Measure 2 of 3/4 begins at 3 × 240 = 720 ticks.
    QCOMPARE(f.midi->lastStart, DWORD(720)); // measure 2 of 3/4
    QCOMPARE(int(f.midi->recordMeasure), 2);
    f.frame->OnStop();

    // Stopped during the count-in: no more clicks, nothing plays, the menus come back.
    f.midi->clicks.clear();
    const int plays = f.midi->plays;
    f.frame->OnRecord();
    sim.RunUntil(sim.NowNs() + 600'000'000); // the first two clicks
    DispatchPostedMessages();
    // Stop comes after two clicks; the timer work left must produce no third click and no
    // playback.
    f.frame->OnStop();
    QVERIFY(!f.frame->IsCountingIn());
    // Runs out any timers left, so a click or start still pending would show in the checks below.
    run(nullptr);
    QCOMPARE(f.midi->clicks, (std::vector<bool>{true, false}));
    QCOMPARE(f.midi->plays, plays);
    QVERIFY(!f.midi->recording);
    QVERIFY(f.frame->GetAction(ID_FILE_NEW)->isEnabled());
    QVERIFY(!record->IsLit());
}

// The Loop button and the Settings item are one setting: either changes both, it is kept for
// the next run, and it cannot change while the song runs (the playback keeps its loop; a
// recording never loops).
void TransportTest::loopButtonAndSettingStayInStep() {
    FrameFixture f;
    AddNote(*f.frame->GetSong());
    // Button 116 is the Loop toggle; the button and the Settings item are checked together through
    // inStep.
    auto* button = static_cast<CBitmapButton*>(f.frame->GetTransportBar()->Button(116));
    QAction* item = f.frame->GetAction(ID_SET_LOOP);
    QVERIFY(button && item);
    QCOMPARE(button->accessibleName(), QString("Loop"));
    QVERIFY(!button->toolTip().isEmpty());
    QVERIFY(button->isCheckable() && item->isCheckable());
    // inStep requires the frame's flag, the item's check, the button's drawn state and its checked
    // state to agree.
    auto inStep = [&](bool on) {
        return f.frame->IsLoop() == on && item->isChecked() == on && button->IsLit() == on &&
               button->isChecked() == on;
    };
    QVERIFY(inStep(false));
    button->click();
    QVERIFY(inStep(true));
    // Assistive technology reads a toggle that is on.
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(button);
    QVERIFY(ai);
    QCOMPARE(ai->text(QAccessible::Name), QString("Loop"));
    QVERIFY(ai->state().checkable && ai->state().checked);
    item->trigger();
    QVERIFY(inStep(false));
    item->trigger();
    QVERIFY(inStep(true));

    f.frame->OnPlay();
    QVERIFY(!item->isEnabled() && !button->isEnabled());
    // A disabled button ignores the click, so Loop stays on.
    button->click();
    QVERIFY(inStep(true));
    f.frame->OnStop();
    QVERIFY(item->isEnabled() && button->isEnabled());
    f.frame->GetSong()->GetTrack(1)->SetRecord();
    f.frame->OnRecord();
    // A recording gets an empty loop even with Loop on.
    QVERIFY(f.midi->lastLoop.IsEmpty());
    QVERIFY(!item->isEnabled() && !button->isEnabled());
    f.frame->OnStop();

    // A second frame in the same test reads the settings the first left in the fixture's
    // directory, so Loop starts on; turning it off there makes a third frame start with it off.
    auto midi = std::make_unique<FakeMidi>();
    CMainFrame again(std::move(midi), std::make_unique<FakePrompts>());
    QVERIFY(again.Create());
    QVERIFY(again.IsLoop());
    QVERIFY(again.GetAction(ID_SET_LOOP)->isChecked());
    QVERIFY(static_cast<CBitmapButton*>(again.GetTransportBar()->Button(116))->IsLit());
    again.GetAction(ID_SET_LOOP)->trigger();
    CMainFrame third(std::make_unique<FakeMidi>(), std::make_unique<FakePrompts>());
    QVERIFY(third.Create());
    QVERIFY(!third.IsLoop() && !third.GetAction(ID_SET_LOOP)->isChecked());
}

void TransportTest::playLoopsTheSelectionOrTheWholeSong_data() {
    QTest::addColumn<bool>("trackView");
    QTest::addColumn<QRect>("region"); // left, top, right, bottom as x, y, x2, y2
    QTest::addColumn<bool>("song");    // the note of AddNote (two measures of 4/4)
    QTest::addColumn<int>("position"); // measure
    QTest::addColumn<uint>("loopStart");
    QTest::addColumn<uint>("loopEnd");
    QTest::addColumn<uint>("start");
    QTest::addColumn<QString>("message");

    // QRect built from two corner points gives them back from right() and bottom(), so the four
    // numbers pass through unchanged.
    auto rect = [](int left, int top, int right, int bottom) {
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    // A single selected cell, like no Track View, loops the whole song: 0 to 1920, the end of
    // measure 2 where the note ends.
    QTest::newRow("a single cell: the whole song")
        << true << rect(3, 2, 3, 2) << true << 1 << 0u << 1920u << 0u << "";
    QTest::newRow("no Track View: the whole song")
        << false << rect(0, 0, 0, 0) << true << 2 << 0u << 1920u << 960u << "";
    // A selection loops its measures, whatever tracks it spans: measures 2 to 3 are ticks 960 to
    // 2880.
    QTest::newRow("measures 2-3 of one track")
        << true << rect(2, 1, 3, 1) << true << 1 << 960u << 2880u << 0u << "";
    QTest::newRow("one measure of several tracks")
        << true << rect(3, 1, 3, 4) << true << 1 << 1920u << 2880u << 0u << "";
    // A position past the loop starts playback at the loop's start, 960.
    QTest::newRow("position after the loop: from its start, past the song's end")
        << true << rect(2, 1, 3, 1) << true << 6 << 960u << 2880u << 960u << "";
    QTest::newRow("a selection in an empty song loops its silence")
        << true << rect(1, 1, 2, 1) << false << 1 << 0u << 1920u << 0u << "";
    // An empty song with no wider selection has nothing to loop; Play reports End Of Song and the
    // engine is never asked.
    QTest::newRow("an empty song has no whole-song loop")
        << true << rect(1, 1, 1, 1) << false << 1 << 0u << 0u << 0u << "End Of Song";
}

void TransportTest::playLoopsTheSelectionOrTheWholeSong() {
    QFETCH(bool, trackView);
    QFETCH(QRect, region);
    QFETCH(bool, song);
    QFETCH(int, position);
    QFETCH(uint, loopStart);
    QFETCH(uint, loopEnd);
    QFETCH(uint, start);
    QFETCH(QString, message);

    CapturingReporter reporter;
    FrameFixture f;
    std::optional<FakeTrackView> view;
    if (trackView) {
        view.emplace(f.frame.get());
        view->region = MeasureRect{region.left(), region.top(), region.right(), region.bottom()};
    }
    if (song)
        AddNote(*f.frame->GetSong());
    // Each fixture starts with fresh settings, where Loop is off, so this one toggle turns it on.
    f.frame->OnCommand(ID_SET_LOOP);
    f.frame->GetTransportBar()->SetPosition(position, 1, 0);
    f.frame->OnPlay();
    QCOMPARE(QString::fromStdString(reporter.Last()), message);
    // A refused start ends the row here, once it is clear the engine was never asked to play.
    if (!message.isEmpty()) {
        QCOMPARE(f.midi->plays, 0);
        return;
    }
    QCOMPARE(f.midi->lastLoop.start, DWORD(loopStart));
    QCOMPARE(f.midi->lastLoop.end, DWORD(loopEnd));
    QCOMPARE(f.midi->lastStart, DWORD(start));
    // The position shows where the playback starts.
    QCOMPARE(DWORD(f.frame->GetTransportBar()->GetPositionTicks(4, 4)), DWORD(start));
    f.frame->OnStop();
}

// Each pass of the loop moves the position back to the loop's start, and the Track View back to
// it when it paged away.
void TransportTest::loopBackMovesThePositionAndTheView() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    AddNote(*f.frame->GetSong());
    f.frame->GetSong()->SetTimeSignature(3, 4);
    view.firstVisible = 1;
    view.lastVisible = 10;
    // LoopBack takes a tick; in 3/4 measure 2 begins at 720.
    f.frame->LoopBack(720);
    QCOMPARE(f.frame->GetTransportBar()->PositionText().trimmed(), QString("002 : 01 : 000"));
    QCOMPARE(view.currentMeasure, 2);
    QVERIFY2(view.calls.empty(), "measure 2 is in view");
    view.firstVisible = 6;
    // 720 × 4 + 250 = 3130 is measure 5, which starts at 2880, plus 250: beat 2 (240) and clock
    // 10.
    f.frame->LoopBack(720 * 4 + 250);
    QCOMPARE(f.frame->GetTransportBar()->PositionText().trimmed(), QString("005 : 02 : 010"));
    // Measure 5 lies before the first visible measure 6, so the view is moved back with exactly
    // one thumb-track request.
    QCOMPARE(view.calls, (std::vector<std::string>{"H" + std::to_string(SB_THUMBTRACK)}));
}

#include "transport_test.moc"
