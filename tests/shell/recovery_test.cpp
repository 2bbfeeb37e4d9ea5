// Crash safety: the changed song kept in a recovery file, found and restored after a crash,
// and gone after a save or a normal end.
#include "shell_test_support.h"

#include "midifile/midi_file.h"
#include "shell/recovery.h"

#include <QDir>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList StateFiles() {
    return QDir(QString::fromStdString(CRecoveryStore::Folder()))
        .entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A process that keeps a song with unsaved changes, writes its recovery file and dies without
// any cleanup, as a crash would.
void CrashWithChanges(const std::string& pathName, const std::string& title, WORD tempo) {
    const pid_t child = ::fork();
    if (child == 0) {
        CSong song;
        song.InitNew();
        song.SetPathName(pathName);
        song.SetTitle(title);
        song.SetTempo(tempo);
        song.GetTrack(1)->GetEventList().AddTail(CMidiEvent(0, 0x90, 60, 99, 1));
        CRecoveryStore store;
        ::_exit(store.Write(song) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void writtenWhileChangedRemovedAfterSave();
    void normalEndRemovesTheFiles();
    void crashLeftoverIsRestored();
    void declinedLeftoverIsRemoved();
    void runningInstancesAreNotOrphans();
};

void RecoveryTest::writtenWhileChangedRemovedAfterSave() {
    CapturingReporter reporter;
    QTemporaryDir dir;
    FrameFixture f;
    CRecoveryStore* store = f.frame->GetRecovery();
    QVERIFY(store);
    QVERIFY(
        QString::fromStdString(store->SongFile()).startsWith(f.config.path() + "/state/Cantorix/"));
    f.frame->WriteRecovery();
    QVERIFY(!store->HasFile());

    f.frame->GetSong()->SetTempo(77);
    f.frame->WriteRecovery();
    QVERIFY(store->HasFile());
    // The copy reads back as the song.
    CSong copy;
    copy.InitNew();
    CMidiFile file;
    QVERIFY(file.Read(copy, store->SongFile()));
    QCOMPARE(copy.GetTempo(), WORD(77));

    // Not while the song plays (it then holds its metronome track).
    f.frame->GetSong()->SetTempo(78);
    f.midi->playing = true;
    f.frame->WriteRecovery();
    f.midi->playing = false;
    QVERIFY(file.Read(copy, store->SongFile()));
    QCOMPARE(copy.GetTempo(), WORD(77));

    // Saved: nothing left to recover, and the user's file is the only one written.
    f.prompts->savePaths = {(dir.path() + "/song.mid").toStdString()};
    f.frame->OnFileSave();
    QVERIFY(!store->HasFile());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mid"});
    QVERIFY(reporter.messages.empty());
}

void RecoveryTest::normalEndRemovesTheFiles() {
    FrameFixture f;
    f.frame->GetSong()->SetTempo(90);
    f.frame->WriteRecovery();
    QCOMPARE(StateFiles().size(), 3); // the song, its names and the lock
    const QString folder = QString::fromStdString(CRecoveryStore::Folder());
    f.frame.reset();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void RecoveryTest::crashLeftoverIsRestored() {
    CapturingReporter reporter;
    FrameFixture f;
    CrashWithChanges("/home/ann/tune.mid", "tune.mid", 133);
    f.prompts->yesNoAnswers = {true};
    QVERIFY(f.frame->OfferRecovery());
    QCOMPARE(f.prompts->yesNoQuestions.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(f.prompts->yesNoQuestions[0])
                .startsWith("Cantorix did not end normally, and changes to \"tune.mid\" were not "
                            "saved."));
    CSong* song = f.frame->GetSong();
    QCOMPARE(song->GetTempo(), WORD(133));
    QCOMPARE(song->GetTrack(1)->GetEventCount(), DWORD(1));
    QCOMPARE(song->GetPathName(), std::string("/home/ann/tune.mid"));
    QVERIFY(song->IsChanged());
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - tune.mid*"));
    // The leftover is gone; this instance keeps its own copy now.
    QVERIFY(f.frame->GetRecovery()->HasFile());
    QCOMPARE(f.frame->GetRecovery()->FindOrphans().size(), std::size_t(0));
    QVERIFY(reporter.messages.empty());
    // Nothing more to offer at the next start.
    QVERIFY(!f.frame->OfferRecovery());
    QCOMPARE(f.prompts->yesNoQuestions.size(), std::size_t(1));
}

void RecoveryTest::declinedLeftoverIsRemoved() {
    FrameFixture f;
    CrashWithChanges("Untitled", "Untitled", 140);
    CSong* song = f.frame->GetSong();
    f.prompts->yesNoAnswers = {false};
    QVERIFY(!f.frame->OfferRecovery());
    QCOMPARE(f.frame->GetSong(), song);
    QCOMPARE(song->GetTempo(), WORD(120));
    QCOMPARE(f.frame->GetRecovery()->FindOrphans().size(), std::size_t(0));
    QCOMPARE(StateFiles().size(), 1); // this instance's lock
}

void RecoveryTest::runningInstancesAreNotOrphans() {
    FrameFixture f;
    // Another instance with unsaved changes, still running until the test lets it go.
    int ready[2], release[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(release) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        bool ok = false;
        {
            CSong song;
            song.InitNew();
            song.SetTempo(99);
            CRecoveryStore other;
            ok = other.Write(song);
            const char byte = ok ? 1 : 0;
            if (::write(ready[1], &byte, 1) != 1)
                ok = false;
            char wait;
            while (::read(release[0], &wait, 1) > 0) {
            }
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    QCOMPARE(byte, char(1));
    QVERIFY(f.frame->GetRecovery()->FindOrphans().empty());
    QVERIFY(!f.frame->OfferRecovery());
    QVERIFY(f.prompts->yesNoQuestions.empty());
    ::close(release[1]);
    ::close(ready[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // It ended normally: its files went with it.
    QCOMPARE(StateFiles().size(), 1);
}

QTEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
