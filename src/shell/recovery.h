// Crash safety: while the song has unsaved changes the frame writes it every few minutes to
// this instance's recovery file under the XDG state directory ($XDG_STATE_HOME/Cantorix, else
// ~/.local/state/Cantorix), never over the user's own file. A normal end removes the files; a
// crash leaves them, and the next start finds them and offers to restore the song.
//
// Each running instance holds an advisory lock (flock) on its own lock file, which the system
// drops when the process dies however it dies; recovery files whose lock is free are orphans.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class CSong;

class CRecoveryStore {
public:
    struct Orphan {
        std::string songFile; // the recovered song (a Standard MIDI File)
        std::string pathName; // the song's own path and title when it was written
        std::string title;
        std::time_t written = 0;
    };

    static std::string Folder();

    // Takes this instance's lock (the folder is made when missing).
    CRecoveryStore();
    // A normal end: this instance's files are removed.
    ~CRecoveryStore();
    CRecoveryStore(const CRecoveryStore&) = delete;
    CRecoveryStore& operator=(const CRecoveryStore&) = delete;

    // Writes `song` with its names, each file complete before it replaces the last one. False
    // when that failed (nobody is told: the next attempt follows a few minutes later).
    bool Write(const CSong& song);
    // The song was saved or discarded: its recovery file goes.
    void Discard();
    bool HasFile() const;
    const std::string& SongFile() const { return m_songFile; }

    // Recovery files of instances that did not end normally, newest first.
    std::vector<Orphan> FindOrphans() const;
    // Reads an orphan into a fresh song with its names, marked changed. False (reported) when
    // it cannot be read.
    static bool Restore(const Orphan& orphan, CSong& song);
    // Removes an orphan's files (restored, or declined).
    static void Remove(const Orphan& orphan);

private:
    std::string m_folder;
    std::string m_songFile;
    std::string m_namesFile;
    std::string m_lockFile;
    int m_lockFd = -1;
};
