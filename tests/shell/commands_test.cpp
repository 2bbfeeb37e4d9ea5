// File, Edit, Settings and Help commands of the main frame.
#include "shell_test_support.h"

#include "shell/ids.h"
#include "shell/transport_bar.h"

#include <QtTest>

// Qt Test runs each private slot below as a test case in the order declared, and calls init before
// every one of them; a slot with a _data partner runs once per row of that table.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Clearing the clipboard before each case means a Copy or Cut in one test cannot enable Paste
    // in the next; copyEnablesPaste starts by expecting Paste to be disabled.
    void init() { ClipboardClear(); }
    void newOnUnchangedSongAsksNothing();
    void saveQuestion_data();
    void saveQuestion();
    void openKeepsSongWhenReadFails();
    void openReplacesSong();
    void saveUsesPathWithoutDialog();
    void saveAsSetsTitleEvenWhenWriteFails();
    void failedSaveKeepsChangedFlag();
    void editWithoutTrackView_data();
    void editWithoutTrackView();
    void cancelledDialogsChangeNothing();
    void wideColumnToggles();
    void timeSignature();
    void metronomeToggle();
    void settingsRemembered();
    void helpAndAbout();
    void copyEnablesPaste();
    void pasteRepeatedlySteps();
    void cutMarksChangedAndRedraws();
    void pasteAfterStopOnlyWhenCopied();
    void undoRedoThroughTheMenu();
    void realFilesRoundTrip();
    void realFailingSaveKeepsSong();
};

void CommandsTest::newOnUnchangedSongAsksNothing() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // Moving to measure 5 first lets the checks below show that New puts the position back to
    // 001:01:000.
    f.frame->GetTransportBar()->SetPosition(5, 1, 0); // where the old song's playing stopped
    CSong* before = f.frame->GetSong();
    f.frame->GetAction(ID_FILE_NEW)->trigger();
    QCOMPARE(f.prompts->questions, 0);
    QVERIFY(f.frame->GetSong() != before);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Untitled"));
    // The new song starts at its beginning, with the view on its first cell.
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    001 : 01 : 000"));
    // QCOMPARE on vectors needs the same calls in the same order, so any change to how New
    // refreshes the view shows up here.
    QCOMPARE(view.calls, (std::vector<std::string>{"H6", "V6", "Relayout", "SelectFirstCell"}));
    QCOMPARE(view.currentMeasure, 1);
    // A recording into it starts there too.
    f.frame->OnRecord();
    // Because New reset the position, a recording begins at tick 0 and measure 1 rather than at
    // measure 5.
    QCOMPARE(f.midi->lastStart, DWORD(0));
    QCOMPARE(f.midi->recordMeasure, WORD(1));
}

// A changed song, then File New: each answer to the question, with the Save As dialog's
// and the writer's outcome.
void CommandsTest::saveQuestion_data() {
    // Column names and types must match the QFETCH lines in saveQuestion exactly, or the fetch
    // fails at run time.
    QTest::addColumn<QString>("title"); // the song's title before New
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs"); // path chosen in Save As; empty: cancelled
    QTest::addColumn<bool>("writeOK");
    QTest::addColumn<bool>("replaced"); // a new song was made
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("saveDialogs");

    // Cancel keeps the changed song: nothing is written and no Save As dialog opens.
    QTest::newRow("cancel") << "song.mid" << IDCANCEL << "" << true << false << 0 << 0;
    QTest::newRow("no") << "song.mid" << IDNO << "" << true << true << 0 << 0;
    // Yes on a song that already has a name saves it to its path without a dialog, so there is one
    // write and no dialog.
    QTest::newRow("yes, named song") << "song.mid" << IDYES << "" << true << true << 1 << 0;
    QTest::newRow("yes, named song, write fails")
        << "song.mid" << IDYES << "" << false << false << 0 << 0;
    // For an untitled song, Yes opens Save As, whose initial name is checked to be "Untitled"; the
    // new song replaces the old one only if both the dialog and the write succeed.
    QTest::newRow("yes, untitled, saved as")
        << "Untitled" << IDYES << "/tmp/x/new.mid" << true << true << 1 << 1;
    QTest::newRow("yes, untitled, save as cancelled")
        << "Untitled" << IDYES << "" << true << false << 0 << 1;
    QTest::newRow("yes, untitled, write fails")
        << "Untitled" << IDYES << "/tmp/x/new.mid" << false << false << 0 << 1;
    // An answer of 0 means the question box did not come up: the song stays, and saveQuestion
    // expects exactly one out-of-memory report for this row only.
    QTest::newRow("box not shown") << "song.mid" << 0 << "" << true << false << 0 << 0;
}

void CommandsTest::saveQuestion() {
    QFETCH(QString, title);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, writeOK);
    QFETCH(bool, replaced);
    QFETCH(int, writes);
    QFETCH(int, saveDialogs);

    // The reporter and the fake files are declared before the fixture, so they outlive the frame;
    // the reporter puts the previous reporter back only after the frame is gone.
    CapturingReporter reporter;
    FakeSongFiles files;
    files.writeOK = writeOK;
    FrameFixture f;
    CSong* song = f.frame->GetSong();
    song->SetTitle(title.toStdString());
    // The path is "/tmp/x/" plus the title, so even the Untitled rows have a path set; those rows
    // still expect a Save As dialog.
    song->SetPathName("/tmp/x/" + title.toStdString());
    song->SetTempo(77); // marks it changed
    // One answer and one Save As path are queued, because New asks at most one question and opens
    // at most one dialog.
    f.prompts->answers = {answer};
    f.prompts->savePaths = {saveAs.toStdString()};

    f.frame->OnFileNew();

    QCOMPARE(f.prompts->questions, 1);
    QCOMPARE(f.frame->GetSong() != song, replaced);
    QCOMPARE(int(files.writtenPaths.size()), writes);
    QCOMPARE(f.prompts->saveDialogs, saveDialogs);
    if (saveDialogs)
        QCOMPARE(f.prompts->lastSaveInitialName, std::string("Untitled"));
    if (!replaced) {
        // The changes are still there, still marked unsaved.
        QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(77));
        QVERIFY(f.frame->GetSong()->IsChanged());
    }
    // For example, the "box not shown" row has answer 0 and expects 1; every other row expects 0.
    QCOMPARE(reporter.outOfMemory, answer == 0 ? 1 : 0);
}

void CommandsTest::openKeepsSongWhenReadFails() {
    CapturingReporter reporter;
    FakeSongFiles files;
    // With reading turned off the open fails, and the report must name both the path and the
    // reason.
    files.readOK = false;
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    CSong* song = f.frame->GetSong();
    song->SetTempo(99);
    f.frame->GetTransportBar()->SetPosition(5, 1, 0);
    // SetTempo marked the song changed, so Open asks first; No lets it go on without saving, and
    // then the read fails.
    f.prompts->answers = {IDNO};
    f.prompts->openPaths = {"/tmp/bad.mid"};
    f.frame->OnFileOpen();
    QCOMPARE(f.frame->GetSong(), song);
    QCOMPARE(song->GetTempo(), WORD(99));
    QVERIFY(song->IsChanged());
    // The trailing star shows unsaved changes; the failed open must keep both the old title and
    // the star.
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Untitled*"));
    QCOMPARE(f.frame->GetTransportBar()->GetMeasure(), 5);
    QCOMPARE(reporter.Last(),
             std::string("Cannot read file.\n/tmp/bad.mid: not a Standard MIDI File"));
    QVERIFY(view.calls.empty());
}

void CommandsTest::openReplacesSong() {
    FakeSongFiles files;
    files.readTempo = 88;
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // Starting at 5:2:3 shows that a successful Open resets every part of the position, ticks
    // included.
    f.frame->GetTransportBar()->SetPosition(5, 2, 3);
    f.prompts->openPaths = {"/tmp/music/Tune.MID"};
    f.frame->GetAction(ID_FILE_OPEN)->trigger();
    CSong* song = f.frame->GetSong();
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Tune.MID"));
    QCOMPARE(song->GetTitle(), std::string("Tune.MID"));
    QCOMPARE(song->GetPathName(), std::string("/tmp/music/Tune.MID"));
    // The extension is taken from the path as typed, upper case kept.
    QCOMPARE(song->GetExtension(), std::string("MID"));
    QVERIFY(!song->IsChanged());
    QCOMPARE(song->GetTempo(), WORD(88));
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    001 : 01 : 000"));
    QCOMPARE(view.calls, (std::vector<std::string>{"H6", "V6", "Relayout", "SelectFirstCell"}));

    // Cancelling the Open dialog changes nothing.
    f.frame->OnFileOpen();
    QCOMPARE(f.frame->GetSong(), song);
}

void CommandsTest::saveUsesPathWithoutDialog() {
    FakeSongFiles files;
    FrameFixture f;
    f.prompts->openPaths = {"/tmp/music/a.mid"};
    f.frame->OnFileOpen();
    // The song is marked changed so that Save has something to clear.
    f.frame->GetSong()->SetChanged(TRUE);
    f.frame->GetAction(ID_FILE_SAVE)->trigger();
    QCOMPARE(f.prompts->saveDialogs, 0);
    // Save reuses the path the song was opened from, and the write goes to exactly that path.
    QCOMPARE(files.writtenPaths, std::vector<std::string>{"/tmp/music/a.mid"});
    QVERIFY(!f.frame->GetSong()->IsChanged());

    // An untitled song asks for a name first; cancelling writes nothing.
    f.frame->OnFileNew();
    // No Save As path is queued, so the dialog ends without a name; the write count stays at the
    // one earlier write.
    f.frame->OnFileSave();
    QCOMPARE(f.prompts->saveDialogs, 1);
    QCOMPARE(files.writtenPaths.size(), std::size_t(1));
}

void CommandsTest::saveAsSetsTitleEvenWhenWriteFails() {
    CapturingReporter reporter;
    FakeSongFiles files;
    files.writeOK = false;
    FrameFixture f;
    f.frame->GetSong()->SetChanged(TRUE);
    // The fake writer fails because writeOK is false, and the report must carry the path and the
    // stated reason.
    f.prompts->savePaths = {"/nonexistent/dir/b.mid"};
    f.frame->GetAction(ID_FILE_SAVEAS)->trigger();
    // The song takes the chosen name even though the write failed, and the star stays to show it
    // is still unsaved.
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - b.mid*"));
    QVERIFY(f.frame->GetSong()->IsChanged());
    QCOMPARE(
        reporter.Last(),
        std::string("Cannot write output file.\n/nonexistent/dir/b.mid: no such file or folder"));
}

void CommandsTest::failedSaveKeepsChangedFlag() {
    CapturingReporter reporter;
    FakeSongFiles files;
    FrameFixture f;
    f.prompts->savePaths = {"/tmp/c.mid"};
    f.frame->GetSong()->SetChanged(TRUE);
    f.frame->OnFileSaveAs();
    // The first Save As succeeds and clears the flag; SetTempo then sets it again, and the failing
    // Save below must leave it set.
    QVERIFY(!f.frame->GetSong()->IsChanged());
    files.writeOK = false;
    f.frame->GetSong()->SetTempo(100);
    f.frame->OnFileSave();
    QVERIFY(f.frame->GetSong()->IsChanged());

    // Closing then asks; Yes with a failing write keeps the program open.
    f.frame->show();
    f.prompts->answers = {IDYES};
    QVERIFY(!f.frame->close());
    QVERIFY(f.frame->isVisible());
}

void CommandsTest::editWithoutTrackView_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");
    // Each row pairs a command with its exact message; the two paste messages end in a space,
    // which the comparison requires.
    QTest::newRow("copy") << ID_EDIT_COPY
                          << "A region of measures must be selected from the Track View before "
                             "it can be copied.";
    QTest::newRow("cut leave") << ID_EDIT_CUT_LEAVE
                               << "A region of measures must be selected from the Track View "
                                  "before it can be cut.";
    QTest::newRow("cut delete") << ID_EDIT_CUT_DELETE
                                << "A region of measures must be selected from the Track View "
                                   "before it can be cut.";
    QTest::newRow("paste") << ID_EDIT_PASTE
                           << "A place to paste the measures must first be chosen from the "
                              "Track View. ";
    QTest::newRow("paste repeatedly")
        << ID_EDIT_PASTE_REPEAT
        << "A place to paste the measures must first be chosen from the Track View. ";
    QTest::newRow("adjust volume")
        << ID_EDIT_ADJUST_VOLUME << "A region of measures must first be selected.";
    QTest::newRow("adjust pitch") << ID_EDIT_ADJUST_PITCH
                                  << "A region of measures must first be selected.";
}

void CommandsTest::editWithoutTrackView() {
    QFETCH(int, command);
    QFETCH(QString, message);
    CapturingReporter reporter;
    FrameFixture f;
    // Dialog answers are preset so that the paste-repeat and adjust commands would go ahead, so
    // the message must come from the missing Track View and not from a cancelled dialog.
    f.prompts->pasteRepeat = 3;
    f.prompts->adjustVolume = 20;
    f.prompts->adjustPitch = -12;
    f.frame->OnCommand(command);
    QCOMPARE(QString::fromStdString(reporter.Last()), message);
    QVERIFY(!f.frame->GetSong()->IsChanged());
}

void CommandsTest::cancelledDialogsChangeNothing() {
    CapturingReporter reporter;
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // With a view but none of the prompt values set, each dialog ends without a value: the test
    // expects no message, no change and no redraw.
    for (int command : {ID_EDIT_PASTE_REPEAT, ID_EDIT_ADJUST_VOLUME, ID_EDIT_ADJUST_PITCH})
        f.frame->OnCommand(command);
    QVERIFY(reporter.messages.empty());
    QVERIFY(!f.frame->GetSong()->IsChanged());
    QVERIFY(view.calls.empty());

    // Adjusting with a view marks the song changed and redraws nothing.
    f.prompts->adjustVolume = -35;
    f.frame->OnCommand(ID_EDIT_ADJUST_VOLUME);
    QVERIFY(f.frame->GetSong()->IsChanged());
    QVERIFY(view.calls.empty());
}

void CommandsTest::wideColumnToggles() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    QAction* wide = f.frame->GetAction(ID_SET_WIDE_NAME);
    // The action is checkable: the first trigger turns the wide column on and the second turns it
    // off, and the frame keeps the view flag and the check mark in step.
    wide->trigger();
    QVERIFY(view.nameWide);
    QVERIFY(wide->isChecked());
    wide->trigger();
    QVERIFY(!view.nameWide);
    QVERIFY(!wide->isChecked());
    f.frame->OnCommand(ID_SET_WIDE_INSTRUMENT);
    QVERIFY(view.instrumentWide);
    QVERIFY(f.frame->GetAction(ID_SET_WIDE_INSTRUMENT)->isChecked());
    // Three Relayouts: two from the name toggles and one from the instrument toggle, because each
    // width change relays the view out.
    QCOMPARE(std::count(view.calls.begin(), view.calls.end(), "Relayout"), 3);
}

void CommandsTest::timeSignature() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // timeSignatureOK is not set, so the dialog counts as cancelled: 4 stays and nothing is marked
    // changed, yet the view is still relaid out once.
    f.frame->OnCommand(ID_SET_TIME_SIGNATURE);
    QCOMPARE(f.frame->GetSong()->GetTimeSignature().numerator, WORD(4));
    QVERIFY(!f.frame->GetSong()->IsChanged());
    QCOMPARE(view.calls, std::vector<std::string>{"Relayout"});

    f.prompts->timeSignatureOK = true;
    // Accepting 3/8 applies it and marks the song changed; no warning appears, because the
    // conductor track holds no meter events yet.
    f.prompts->timeSignatureAnswer = {3, 8};
    f.frame->OnCommand(ID_SET_TIME_SIGNATURE);
    QCOMPARE(f.frame->GetSong()->GetTimeSignature().numerator, WORD(3));
    QCOMPARE(f.frame->GetSong()->GetTimeSignature().denominator, WORD(8));
    QVERIFY(f.frame->GetSong()->IsChanged());
    QVERIFY(f.prompts->warnings.empty());

    // Meter changes kept from a file: replaced only once the user agreed.
    const BYTE twoFour[4] = {2, 2, 24, 8};
    // Adding one time-signature event to the conductor track is what makes HasTimeSignatureChanges
    // true and the next change ask first.
    f.frame->GetSong()->GetConductor().AddTail(
        CMidiEvent::MakeMeta(960, META_TIME_SIGNATURE, twoFour));
    f.prompts->timeSignatureAnswer = {5, 4};
    // The warning is shown and declined, since warningOK is still false: the signature stays 3 and
    // the kept meter change is not touched.
    f.frame->OnCommand(ID_SET_TIME_SIGNATURE);
    QCOMPARE(f.prompts->warnings.size(), std::size_t(1));
    QCOMPARE(f.frame->GetSong()->GetTimeSignature().numerator, WORD(3));
    QVERIFY(f.frame->GetSong()->HasTimeSignatureChanges());
    f.prompts->warningOK = true;
    // Once the warning is accepted, 5/4 is applied and the kept meter changes are removed, which
    // takes two warnings in total.
    f.frame->OnCommand(ID_SET_TIME_SIGNATURE);
    QCOMPARE(f.prompts->warnings.size(), std::size_t(2));
    QCOMPARE(f.frame->GetSong()->GetTimeSignature().numerator, WORD(5));
    QVERIFY(!f.frame->GetSong()->HasTimeSignatureChanges());
}

void CommandsTest::metronomeToggle() {
    FrameFixture f;
    // Toggling the metronome updates three things together: the frame's flag, the MIDI service's
    // beep and the menu check mark.
    QAction* beeps = f.frame->GetAction(ID_SET_METRONOME);
    beeps->trigger();
    QVERIFY(f.frame->IsMetronome());
    QVERIFY(f.midi->beep);
    QVERIFY(beeps->isChecked());
    beeps->trigger();
    QVERIFY(!f.frame->IsMetronome());
    QVERIFY(!f.midi->beep);
    QVERIFY(!beeps->isChecked());
}

// The metronome and the recording mode are kept for the next run; a recording takes the mode.
void CommandsTest::settingsRemembered() {
    FrameFixture f;
    // In a fresh fixture, Replace is the checked recording mode; choosing Merge clears it, so the
    // two act as a pair.
    QVERIFY(f.frame->GetAction(ID_SET_RECORD_REPLACE)->isChecked());
    f.frame->GetAction(ID_SET_METRONOME)->trigger();
    f.frame->GetAction(ID_SET_RECORD_MERGE)->trigger();
    QVERIFY(!f.frame->GetAction(ID_SET_RECORD_REPLACE)->isChecked());

    auto midi = std::make_unique<FakeMidi>();
    FakeMidi* next = midi.get();
    // A second frame with its own fake MIDI must come up with the metronome and Merge chosen
    // above, and its fake must be beeping.
    CMainFrame again(std::move(midi), std::make_unique<FakePrompts>());
    QVERIFY(again.Create());
    QVERIFY(again.IsMetronome() && next->beep);
    QVERIFY(again.GetAction(ID_SET_METRONOME)->isChecked());
    QCOMPARE(again.GetTakeMode(), TakeMode::Merge);
    QVERIFY(again.GetAction(ID_SET_RECORD_MERGE)->isChecked());

    // Track 1 is armed so that OnRecord has a track to record into; the track list then takes the
    // frame's Merge mode, and OnStop ends the recording before the frame is destroyed.
    again.GetSong()->GetTrack(1)->SetRecord();
    again.OnRecord();
    QVERIFY(next->recording);
    QCOMPARE(again.GetSong()->GetTrackList().GetTakeMode(), TakeMode::Merge);
    again.OnStop();
}

void CommandsTest::helpAndAbout() {
    FrameFixture f;
    f.frame->GetAction(ID_HELP_CONTENTS)->trigger();
    // Each help command asks the prompts to show one page by name; the pages are then looked for
    // under ":/", the Qt resource paths built into the program.
    QCOMPARE(f.prompts->helpPage, QString("index.html"));
    f.frame->GetAction(ID_HELP_USING)->trigger();
    QCOMPARE(f.prompts->helpPage, QString("using.html"));
    f.frame->GetAction(ID_HELP_ABOUT)->trigger();
    QCOMPARE(f.prompts->abouts, 1);
    // The help pages ship with the program.
    for (const char* page : {":/cantorix/help/index.html", ":/cantorix/help/using.html"})
        QVERIFY(QFile::exists(page));
}

void CommandsTest::copyEnablesPaste() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    // Paste starts disabled because init cleared the clipboard; a Copy enables both Paste and
    // Paste Repeatedly.
    QVERIFY(!f.frame->GetAction(ID_EDIT_PASTE)->isEnabled());
    f.frame->OnCommand(ID_EDIT_COPY);
    QVERIFY(f.frame->GetAction(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(f.frame->GetAction(ID_EDIT_PASTE_REPEAT)->isEnabled());
    // Copy changes nothing and redraws nothing.
    QVERIFY(!f.frame->GetSong()->IsChanged());
    QVERIFY(view.calls.empty());
}

void CommandsTest::pasteRepeatedlySteps() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    CSong& song = *f.frame->GetSong();
    CEventList& source = song.GetTrack(1)->GetEventList();
    // A note starting at tick 0 and ending at tick 1200 is enough to show where each pasted copy
    // lands.
    source.AddTail(CMidiEvent(0, 0x90, 60, 100, 1));
    source.AddTail(CMidiEvent(1200, 0x80, 60, 0, 1));
    // The region fields read measure, track, measure, track, as the comment gives it.
    view.region = {1, 1, 2, 1}; // measures 1-2 of track 1
    f.frame->OnCommand(ID_EDIT_COPY);

    view.region = {10, 5, 10, 5};
    f.prompts->pasteRepeat = 3;
    f.frame->OnCommand(ID_EDIT_PASTE_REPEAT);
    std::vector<DWORD> times;
    for (const CMidiEvent& e : song.GetTrack(5)->GetEventList())
        times.push_back(e.GetTime());
    // Measure 10 starts at 9*960 = 8640, and the copied region is two measures (1920 ticks) long,
    // so the three copies start at 8640, 10560 and 12480, each with its end 1200 ticks later.
    QCOMPARE(times, (std::vector<DWORD>{9 * 960, 9 * 960 + 1200, 11 * 960, 11 * 960 + 1200,
                                        13 * 960, 13 * 960 + 1200}));
    QVERIFY(song.IsChanged());
    QCOMPARE(view.calls, std::vector<std::string>{"Relayout"});
}

// Each change made through the frame is a step named after it; undoing back to what was
// saved clears the changed flag; nothing can be undone while the song runs.
void CommandsTest::undoRedoThroughTheMenu() {
    FakeSongFiles files;
    FrameFixture f;
    f.prompts->openPaths = {"/tmp/music/a.mid"};
    f.frame->OnFileOpen();
    FakeTrackView view(f.frame.get());
    QAction* undo = f.frame->GetAction(ID_EDIT_UNDO);
    QAction* redo = f.frame->GetAction(ID_EDIT_REDO);
    // A freshly opened song has no steps, so Undo and Redo are both disabled.
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    QVERIFY(redo->shortcuts().contains(QKeySequence("Ctrl+Y")));

    CSong& song = *f.frame->GetSong();
    // Choosing the record track is itself an undoable step, named "Record Track".
    f.frame->SetRecordTrack(3);
    QCOMPARE(undo->text(), QString("&Undo Record Track"));
    song.GetTrack(3)->GetEventList().AddTail(CMidiEvent(10, 0x90, 60, 100, 3));
    song.GetTrack(3)->GetEventList().AddTail(CMidiEvent(20, 0x80, 60, 0, 3));
    // The events above are added directly to the list; SongModified records them, and the Save
    // that follows marks this state as the saved one.
    f.frame->SongModified();
    f.frame->OnFileSave();
    QVERIFY(!song.IsChanged());

    view.region = {1, 3, 1, 3};
    // The region is measure 1 of track 3, so Cut Delete removes both events added above.
    f.frame->OnCommand(ID_EDIT_CUT_DELETE);
    QCOMPARE(song.GetTrack(3)->GetEventCount(), DWORD(0));
    QCOMPARE(undo->text(), QString("&Undo Cut"));
    // Two scroll steps on the transport bar change the tempo, yet they form one step: one Undo
    // brings the tempo back to 90 and the next Undo restores the cut.
    f.frame->GetTransportBar()->OnVScroll(SB_LINEUP);
    f.frame->GetTransportBar()->OnVScroll(SB_LINEUP);
    QCOMPARE(undo->text(), QString("&Undo Tempo"));

    undo->trigger();
    QCOMPARE(song.GetTempo(), WORD(90));
    undo->trigger();
    QCOMPARE(song.GetTrack(3)->GetEventCount(), DWORD(2));
    // Undoing back to the saved state clears the changed flag and removes the star from the title.
    QVERIFY(!song.IsChanged());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - a.mid"));
    QCOMPARE(redo->text(), QString("&Redo Cut"));
    // Redo applies the cut again, which moves away from the saved state, so the flag and the star
    // come back.
    redo->trigger();
    QCOMPARE(song.GetTrack(3)->GetEventCount(), DWORD(0));
    QVERIFY(song.IsChanged());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - a.mid*"));

    // While playing, Undo is off; a change made meanwhile becomes a step at Stop.
    song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(500, 0x90, 61, 100, 1));
    f.frame->OnPlay();
    QVERIFY(f.midi->playing);
    QVERIFY(!undo->isEnabled());
    // Renaming during playback and calling SongModified must leave Undo disabled; the change
    // becomes a step at Stop, and undoing it restores the name " ".
    song.GetTrack(4)->SetName("Strings");
    f.frame->SongModified();
    QVERIFY(!undo->isEnabled());
    f.frame->OnStop();
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(song.GetTrack(4)->GetName(), std::string(" "));

    // A new song has nothing to undo.
    f.frame->GetSong()->SetChanged(FALSE);
    f.frame->OnFileNew();
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
}

void CommandsTest::cutMarksChangedAndRedraws() {
    FrameFixture f;
    FakeTrackView view(f.frame.get());
    CSong& song = *f.frame->GetSong();
    song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(100, 0x90, 60, 100, 1));
    song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(200, 0x80, 60, 0, 1));
    // The view's region is not set here; the test expects both events of track 1 gone, one
    // Relayout, and Paste enabled because the cut also fills the clipboard.
    f.frame->OnCommand(ID_EDIT_CUT_LEAVE);
    QCOMPARE(song.GetTrack(1)->GetEventCount(), DWORD(0));
    QVERIFY(song.IsChanged());
    QCOMPARE(view.calls, std::vector<std::string>{"Relayout"});
    QVERIFY(f.frame->GetAction(ID_EDIT_PASTE)->isEnabled());
    f.frame->OnCommand(ID_EDIT_PASTE);
    QCOMPARE(song.GetTrack(1)->GetEventCount(), DWORD(2));
}

void CommandsTest::pasteAfterStopOnlyWhenCopied() {
    // Each pass builds a fresh fixture and clears the clipboard itself, because init runs only
    // once per test and not once per loop pass.
    for (bool copied : {false, true}) {
        ClipboardClear();
        FrameFixture f;
        FakeTrackView view(f.frame.get());
        f.frame->GetSong()->GetTrack(1)->GetEventList().AddTail(CMidiEvent(10, 0x90, 1, 1, 1));
        if (copied)
            f.frame->OnCommand(ID_EDIT_COPY);
        f.frame->OnPlay();
        // During playback Paste is disabled even with something copied; after Stop it comes back
        // only if something was copied.
        QVERIFY(!f.frame->GetAction(ID_EDIT_PASTE)->isEnabled());
        f.frame->OnStop();
        QCOMPARE(f.frame->GetAction(ID_EDIT_PASTE)->isEnabled(), copied);
        QCOMPARE(f.frame->GetAction(ID_EDIT_PASTE_REPEAT)->isEnabled(), copied);
    }
}

// Through the Standard MIDI File reader and writer, with files in a temporary folder.
void CommandsTest::realFilesRoundTrip() {
    CapturingReporter reporter;
    // QTemporaryDir deletes its folder when it goes out of scope; the file name contains a space,
    // so the path is checked with a space in it.
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/Round Trip.mid").toStdString();
    FrameFixture f;
    CSong* song = f.frame->GetSong();
    song->GetTrack(2)->GetEventList().AddTail(CMidiEvent(0, 0x91, 64, 90, 2));
    song->GetTrack(2)->GetEventList().AddTail(CMidiEvent(480, 0x81, 64, 0, 2));
    song->SetTempo(133);
    f.prompts->savePaths = {path};
    f.frame->OnFileSaveAs();
    QVERIFY(reporter.messages.empty());
    QVERIFY(QFile::exists(QString::fromStdString(path)));
    QVERIFY(!song->IsChanged());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Round Trip.mid"));

    // The song was just saved, so New has no changes to ask about.
    f.frame->OnFileNew();
    QCOMPARE(f.prompts->questions, 0);
    f.prompts->openPaths = {path};
    f.frame->OnFileOpen();
    QVERIFY(reporter.messages.empty());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Round Trip.mid"));
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(133));
    QCOMPARE(f.frame->GetSong()->GetTrack(2)->GetEventCount(), DWORD(2));
    QVERIFY(!f.frame->GetSong()->IsChanged());

    // A file the reader rejects leaves the loaded song as it was.
    QFile junk(dir.path() + "/junk.mid");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // Plain text is written under a .mid name so that the reader has to reject it.
    junk.write("not a midi file at all");
    junk.close();
    CSong* loaded = f.frame->GetSong();
    f.prompts->openPaths = {junk.fileName().toStdString()};
    f.frame->OnFileOpen();
    // Exactly one message across the whole test: the save and the first open reported nothing.
    QCOMPARE(reporter.messages.size(), std::size_t(1));
    // The message names the file and why it was refused.
    QCOMPARE(reporter.Last(),
             "Cannot read file.\n" + junk.fileName().toStdString() + ": not a Standard MIDI File");
    QCOMPARE(f.frame->GetSong(), loaded);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Round Trip.mid"));
}

void CommandsTest::realFailingSaveKeepsSong() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    FrameFixture f;
    CSong* song = f.frame->GetSong();
    song->SetTempo(61);
    // Yes, then a Save As into a folder that does not exist: the write fails, New is cancelled.
    f.prompts->answers = {IDYES};
    // The "missing" subfolder is never created, so the write fails with the real error, and New is
    // cancelled.
    const std::string target = (dir.path() + "/missing/x.mid").toStdString();
    f.prompts->savePaths = {target};
    f.frame->OnFileNew();
    QCOMPARE(reporter.messages.size(), std::size_t(1));
    QCOMPARE(reporter.Last(), "Cannot write output file.\n" + target + ": no such file or folder");
    QCOMPARE(f.frame->GetSong(), song);
    QVERIFY(song->IsChanged());
    QCOMPARE(song->GetTempo(), WORD(61));
}

// QTEST_MAIN creates the application and runs the slots; the .moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
