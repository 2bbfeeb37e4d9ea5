// The File menu as a desktop user meets it: recent files, dropped files, where the file
// dialogs start and what they list, and the title's mark for unsaved changes.
#include "shell_test_support.h"

#include "shell/ids.h"
#include "shell/recent_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

// A small valid song written where the test wants it.
void WriteSong(const QString& path, WORD tempo) {
    // Writes through a throwaway frame's Save As, so the file on disk is exactly what the frame
    // itself saves; the single path queued in savePaths answers the save dialog.
    FrameFixture f;
    f.frame->GetSong()->SetTempo(tempo);
    // One event in track 1 gives the saved song real content beyond the tempo.
    f.frame->GetSong()->GetTrack(1)->GetEventList().AddTail(CMidiEvent(0, 0x90, 60, 99, 1));
    f.prompts->savePaths = {path.toStdString()};
    f.frame->OnFileSaveAs();
}

// Flattens a menu into its action texts, with "-" for each separator, so a whole menu compares in
// one QCOMPARE; texts keep their '&' mnemonics.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
}

// Sends a drag of `urls` over the frame and drops it; true when the window took the drag.
bool DragAndDrop(QWidget* target, const QList<QUrl>& urls) {
    // Both events point at this stack object, which outlives them because each sendEvent is
    // handled before it returns.
    QMimeData data;
    data.setUrls(urls);
    // The widget's centre, so the point lies inside the frame whatever size it has.
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag enter sends no drop at all, as in a real drag, and the caller gets false.
    if (!enter.isAccepted())
        return false;
    // QDropEvent takes a QPointF position while the enter event took a QPoint.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Acceptance only says the frame took the drop; the tests that follow poll with QTRY_ macros
    // or wait with qWait before checking what was opened.
    return drop.isAccepted();
}

} // namespace

// QtTest runs each private slot as its own test function, in declaration order; each slot builds
// its own fixtures, while values set with qputenv stay in the process environment for later slots.
class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void recentListOrderAndLimit();
    void recentFilesFromOpenAndSave();
    void missingRecentFileIsRemoved();
    void droppedFileOpens();
    void dropAsksAboutChangesFirst();
    void dropRefusedWhilePlayingOrNotAFile();
    void dialogsStartInTheSongsFolder();
    void openDialogListsEveryMidiExtension();
    void titleMarksUnsavedChanges();
    void exportAudioWritesTheChosenType();
    void cancelledExportLeavesNothing();
};

void FilesTest::recentListOrderAndLimit() {
    QTemporaryDir config;
    // QSettings looks for the user's ini file under XDG_CONFIG_HOME on Linux, so pointing it at a
    // temporary folder gives an empty recent list and a file that can be read back below.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    CRecentFiles recent;
    recent.Load();
    QVERIFY(recent.Files().isEmpty());
    // Ten adds against the limit of eight: 1 and 2 drop off the end and 10 sits first.
    for (int i = 1; i <= 10; ++i)
        recent.Add(QString("/songs/%1.mid").arg(i));
    // Newest first, no more than eight.
    QCOMPARE(recent.Files(),
             (QStringList{"/songs/10.mid", "/songs/9.mid", "/songs/8.mid", "/songs/7.mid",
                          "/songs/6.mid", "/songs/5.mid", "/songs/4.mid", "/songs/3.mid"}));
    // Opening one again moves it to the top instead of listing it twice.
    recent.Add("/songs/5.mid");
    // Re-adding 5 gives 5, 10, 9, 8, 7, 6, 4, 3: still eight entries, with nothing dropped because
    // 5 was already listed.
    QCOMPARE(recent.Files().first(), QString("/songs/5.mid"));
    QCOMPARE(recent.Files().count("/songs/5.mid"), 1);
    QCOMPARE(recent.Files().size(), 8);
    // Nothing is saved by hand after this; the second object below sees the removal, so Add and
    // Remove reach the settings on their own.
    recent.Remove("/songs/9.mid");

    // Kept in the settings file for the next start.
    CRecentFiles next;
    next.Load();
    QCOMPARE(next.Files(),
             (QStringList{"/songs/5.mid", "/songs/10.mid", "/songs/8.mid", "/songs/7.mid",
                          "/songs/6.mid", "/songs/4.mid", "/songs/3.mid"}));
    // Entries are stored as RecentFiles/File1 upward; with seven left, the File8 key from the
    // eight-entry list must be gone rather than left stale.
    QSettings ini(config.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat);
    QCOMPARE(ini.value("RecentFiles/File1").toString(), QString("/songs/5.mid"));
    QVERIFY(!ini.contains("RecentFiles/File8"));
}

void FilesTest::recentFilesFromOpenAndSave() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    const QString a = dir.path() + "/a.mid";
    // The '&' in this name checks menu escaping: it appears as "&&" so it is not read as a
    // mnemonic, unlike the "&1" and "&2" accelerators.
    const QString b = dir.path() + "/b & c.mid";
    WriteSong(a, 100);
    FrameFixture f;
    f.prompts->openPaths = {a.toStdString()};
    // Open lists a, then Save As lists b in front of it, giving {b, a}.
    f.frame->OnFileOpen();
    f.frame->GetSong()->SetTempo(101);
    f.prompts->savePaths = {b.toStdString()};
    f.frame->OnFileSaveAs();
    QVERIFY(reporter.messages.empty());
    QCOMPARE(f.frame->GetRecentFiles().Files(), (QStringList{b, a}));
    QCOMPARE(MenuTexts(f.frame->GetRecentMenu()),
             (QStringList{"&1 b && c.mid", "&2 a.mid", "-", "&Clear List"}));

    // Choosing an entry opens it (after the usual question about changes).
    f.frame->GetSong()->SetTempo(102);
    // The tempo change marks the song as changed, so choosing an entry asks about saving first;
    // IDNO discards the change.
    f.prompts->answers = {IDNO};
    // The second action is "&2 a.mid".
    f.frame->GetRecentMenu()->actions().at(1)->trigger();
    QCOMPARE(f.prompts->questions, 1);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - a.mid"));
    // 100 is the tempo WriteSong stored in a.mid, so the file was really read rather than the
    // edited song kept.
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(100));
    // Opening from the list moves a back to the top.
    QCOMPARE(f.frame->GetRecentFiles().Files(), (QStringList{a, b}));

    // The next start offers the same list.
    CRecentFiles saved;
    saved.Load();
    QCOMPARE(saved.Files(), (QStringList{a, b}));
}

void FilesTest::missingRecentFileIsRemoved() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    const QString kept = dir.path() + "/kept.mid";
    const QString gone = dir.path() + "/gone.mid";
    WriteSong(kept, 90);
    WriteSong(gone, 91);
    FrameFixture f;
    // Each OnFileOpen takes the next queued path, so kept is opened and then gone, which leaves
    // gone first in the list.
    f.prompts->openPaths = {kept.toStdString(), gone.toStdString()};
    f.frame->OnFileOpen();
    f.frame->OnFileOpen();
    QVERIFY(QFile::remove(gone));
    CSong* song = f.frame->GetSong();
    // The song pointer stays the same, so the failed open replaced nothing, and the one message
    // names the path and says the entry was dropped.
    f.frame->OpenRecentFile(gone);
    QCOMPARE(f.frame->GetSong(), song);
    QCOMPARE(f.prompts->questions, 0);
    QCOMPARE(reporter.messages.size(), std::size_t(1));
    QCOMPARE(reporter.Last(), "Failed to open file.\n" + gone.toStdString() +
                                  ": no such file or folder\n"
                                  "It has been taken off the list of recent files.");
    // The entry is removed from the list, from the rebuilt menu and from the stored settings
    // alike.
    QCOMPARE(f.frame->GetRecentFiles().Files(), QStringList{kept});
    QCOMPARE(MenuTexts(f.frame->GetRecentMenu()), (QStringList{"&1 kept.mid", "-", "&Clear List"}));
    CRecentFiles saved;
    saved.Load();
    QCOMPARE(saved.Files(), QStringList{kept});
}

void FilesTest::droppedFileOpens() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    const QString path = dir.path() + "/dropped.mid";
    WriteSong(path, 77);
    FrameFixture f;
    // Shown so the frame has a real size for the drop position.
    f.frame->show();
    QVERIFY(DragAndDrop(f.frame.get(), {QUrl::fromLocalFile(path)}));
    // QTRY_COMPARE keeps the event loop running until the title matches, as the open can follow
    // after the drop returns.
    QTRY_COMPARE(ShownTitle(f.frame.get()), QString("Cantorix - dropped.mid"));
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(77));
    QCOMPARE(f.frame->GetRecentFiles().Files(), QStringList{path});
    QVERIFY(reporter.messages.empty());

    // A dropped file that is no MIDI file: the message names it, the song stays.
    const QString text = dir.path() + "/notes.txt";
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("shopping list");
    file.close();
    // The drag is still accepted; only reading the file shows it is no MIDI file, so the check
    // happens when the file is opened, not when it is dropped.
    QVERIFY(DragAndDrop(f.frame.get(), {QUrl::fromLocalFile(text)}));
    QTRY_COMPARE(reporter.messages.size(), std::size_t(1));
    QCOMPARE(reporter.Last(),
             "Cannot read file.\n" + text.toStdString() + ": not a Standard MIDI File");
    // 77 is the dropped song's tempo, still in place after the failed read.
    QCOMPARE(f.frame->GetSong()->GetTempo(), WORD(77));
}

void FilesTest::dropAsksAboutChangesFirst() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/dropped.mid";
    WriteSong(path, 77);
    FrameFixture f;
    f.frame->show();
    CSong* song = f.frame->GetSong();
    // Changing the tempo marks the song as changed, so a drop must ask first.
    song->SetTempo(55);
    // With IDCANCEL the drop is accepted but nothing opens: same song object, tempo still 55.
    f.prompts->answers = {IDCANCEL};
    QVERIFY(DragAndDrop(f.frame.get(), {QUrl::fromLocalFile(path)}));
    QTRY_COMPARE(f.prompts->questions, 1);
    QCOMPARE(f.frame->GetSong(), song);
    QCOMPARE(song->GetTempo(), WORD(55));

    // With IDNO the edit is discarded and the file opens; the song is still changed, so the
    // question is asked a second time.
    f.prompts->answers = {IDNO};
    QVERIFY(DragAndDrop(f.frame.get(), {QUrl::fromLocalFile(path)}));
    QTRY_COMPARE(f.frame->GetSong()->GetTempo(), WORD(77));
    QCOMPARE(f.prompts->questions, 2);
}

void FilesTest::dropRefusedWhilePlayingOrNotAFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/dropped.mid";
    WriteSong(path, 77);
    FrameFixture f;
    f.frame->show();
    // A URL that is not a local file is refused at drag enter.
    QVERIFY(!DragAndDrop(f.frame.get(), {QUrl("https://example.org/song.mid")}));
    // While the fake reports playing, even a local MIDI file is refused.
    f.midi->playing = true;
    QVERIFY(!DragAndDrop(f.frame.get(), {QUrl::fromLocalFile(path)}));
    // Runs queued events once, so an open the drop might have scheduled would show in the title
    // checked next.
    QTest::qWait(0);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Untitled"));
}

void FilesTest::dialogsStartInTheSongsFolder() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("songs"));
    const QString path = dir.path() + "/songs/tune.mid";
    WriteSong(path, 100);
    {
        // Nothing opened yet: the dialogs choose for themselves.
        QTemporaryDir config;
        // Locals die in reverse order, so fresh is destroyed before its config folder; with
        // nothing remembered the dialog gets an empty folder and the name Untitled.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        FrameFixture fresh;
        fresh.frame->OnFileSaveAs();
        QCOMPARE(fresh.prompts->lastSaveFolder, std::string());
        QCOMPARE(fresh.prompts->lastSaveInitialName, std::string("Untitled"));
    }
    FrameFixture f;
    f.prompts->openPaths = {path.toStdString()};
    f.frame->OnFileOpen();
    f.frame->OnFileSaveAs();
    // After opening tune.mid, Save As starts in that file's folder and offers its name.
    QCOMPARE(f.prompts->lastSaveFolder, (dir.path() + "/songs").toStdString());
    QCOMPARE(f.prompts->lastSaveInitialName, std::string("tune.mid"));
    // A new song starts where the last file was.
    f.frame->OnFileNew();
    f.frame->OnFileSaveAs();
    QCOMPARE(f.prompts->lastSaveFolder, (dir.path() + "/songs").toStdString());
    f.frame->OnFileOpen();
    QCOMPARE(f.prompts->lastOpenFolder, (dir.path() + "/songs").toStdString());
}

void FilesTest::openDialogListsEveryMidiExtension() {
    // Real desktop prompts, not the fake, so an actual QFileDialog is shown.
    auto prompts = CreateDesktopPrompts();
    QStringList filters;
    QString folder;
    // The zero-delay timer fires inside the modal dialog's own event loop, reads its filters and
    // folder, then rejects it so GetOpenFileName returns false; if no dialog is found the lists
    // stay empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = dlg->nameFilters();
            folder = dlg->directory().absolutePath();
            dlg->reject();
        }
    });
    std::string path;
    QVERIFY(!prompts->GetOpenFileName(nullptr, "/tmp", &path));
    QCOMPARE(filters,
             (QStringList{"Midi Files (*.mid *.midi *.kar *.rmi *.smf *.mff)", "All Files (*)"}));
    // Compared in the same absolute form the dialog reports.
    QCOMPARE(folder, QDir("/tmp").absolutePath());
}

void FilesTest::titleMarksUnsavedChanges() {
    QTemporaryDir dir;
    FrameFixture f;
    QVERIFY(!f.frame->isWindowModified());
    // Any change to the song shows at once, wherever it was made.
    f.frame->GetSong()->GetTrack(3)->SetName("Bass");
    QVERIFY(f.frame->isWindowModified());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Untitled*"));
    f.prompts->savePaths = {(dir.path() + "/x.mid").toStdString()};
    // The untitled song needs a path, so this save uses the single queued path; the second
    // OnFileSave below writes to x.mid without asking again.
    f.frame->OnFileSave();
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - x.mid"));
    f.frame->GetSong()->SetTempo(99);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - x.mid*"));
    f.frame->OnFileSave();
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - x.mid"));
}

void FilesTest::exportAudioWritesTheChosenType() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    const QString song = dir.path() + "/tune.mid";
    WriteSong(song, 120);
    FrameFixture f;
    f.prompts->openPaths = {song.toStdString()};
    f.frame->OnFileOpen();
    // Each case pairs a target name with the first four bytes that format begins with, so the type
    // follows the extension alone.
    const struct {
        const char* name;
        const char* magic;
    } cases[] = {{"tune.wav", "RIFF"}, {"tune.flac", "fLaC"}, {"tune.ogg", "OggS"}};
    for (const auto& c : cases) {
        const QString target = dir.path() + "/" + c.name;
        f.prompts->exportPaths = {target.toStdString()};
        // Triggering the action runs the export before it returns, so the file can be checked at
        // once.
        f.frame->GetAction(ID_FILE_EXPORT_AUDIO)->trigger();
        QFile file(target);
        QVERIFY2(file.open(QIODevice::ReadOnly), c.name);
        QCOMPARE(file.read(4), QByteArray(c.magic));
        // More than 10000 bytes shows audio was rendered, not just a header.
        QVERIFY(file.size() > 10000);
    }
    QVERIFY(reporter.messages.empty());
    // The dialog starts beside the song, named after it.
    QCOMPARE(f.prompts->lastExportFolder, dir.path().toStdString());
    QCOMPARE(f.prompts->lastExportInitialName, std::string("tune.wav"));
    // Exporting does not mark the song as changed.
    QVERIFY(!f.frame->GetSong()->IsChanged());
    // Not while the song plays.
    f.midi->playing = true;
    // Called by hand here, after the playing flag is set, to refresh the action states.
    f.frame->DisableEditingMenus();
    QVERIFY(!f.frame->GetAction(ID_FILE_EXPORT_AUDIO)->isEnabled());
}

void FilesTest::cancelledExportLeavesNothing() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString song = dir.path() + "/tune.mid";
    WriteSong(song, 120);
    FrameFixture f;
    f.prompts->openPaths = {song.toStdString()};
    f.frame->OnFileOpen();
    f.prompts->exportPaths = {(dir.path() + "/out/tune.flac").toStdString()};
    // Cancel as soon as the progress dialog lets events through.
    bool cancelled = false;
    // Given the frame as context, the timer runs once the export's progress dialog processes
    // events; it finds the dialog by object name, and the flag proves that it existed.
    QTimer::singleShot(0, f.frame.get(), [&] {
        if (auto* progress = f.frame->findChild<QProgressDialog*>("exportProgress")) {
            progress->cancel();
            cancelled = true;
        }
    });
    f.frame->OnFileExportAudio();
    QVERIFY(cancelled);
    // Hidden entries count too, so no partial or temporary file may remain after the cancel.
    QVERIFY(
        QDir(dir.path() + "/out").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(reporter.messages.empty());
}

// QTEST_MAIN creates the QApplication and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(FilesTest)
#include "files_test.moc"
