/*
 * Keeps crash-recovery copies of the song, one set of files per process, in a folder only the user
 * can read, and finds the sets left by processes that no longer hold their lock. The constructor
 * names this process's song, names and lock files from one stem and tries a non-blocking flock;
 * without that lock Write does nothing. FindOrphans, Restore and Remove work on other processes'
 * sets. The destructor deletes this process's song and names files, and also the lock file when
 * the lock was held.
 */
#include "shell/recovery.h"

#include "midifile/midi_file.h"
#include "platform/engine_error.h"
#include "song/song.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "recovery-";

std::string Stem(const std::string& folder, const std::string& id) {
    return folder + "/" + kPrefix + id;
}

// True when some running instance holds the lock file (a missing file is held by nobody).
bool LockIsHeld(const std::string& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // When the lock is free this test takes it, and the close below releases it again at once.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// The two names, one a line, written beside the song and renamed into place when complete.
bool WriteNames(const std::string& file, const CSong& song) {
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << song.GetPathName() << '\n' << song.GetTitle() << '\n';
        out.flush();
        // The check comes after flush, so failed opens and failed writes both count; on failure
        // the rename is skipped and the previous names file stays.
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

} // namespace

std::string CRecoveryStore::Folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME is used; a relative one falls back to HOME, and an unset or
    // empty HOME falls back to /tmp.
    if (state && state[0] == '/')
        return std::string(state) + "/Cantorix";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.local/state/Cantorix";
}

CRecoveryStore::CRecoveryStore() : m_folder(Folder()) {
    // The start time keeps a later process that gets the same id apart from a crashed one.
    const std::string stem =
        Stem(m_folder, std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)));
    m_songFile = stem + ".mid";
    m_namesFile = stem + ".names";
    m_lockFile = stem + ".lock";
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    // Only the user reads what they were working on.
    ::chmod(m_folder.c_str(), 0700);
    m_lockFd = ::open(m_lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // When another process already holds this lock, the descriptor is closed and m_lockFd stays
    // -1, so Write always returns false and the destructor leaves the lock file in place.
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

CRecoveryStore::~CRecoveryStore() {
    Discard();
    if (m_lockFd >= 0) {
        ::unlink(m_lockFile.c_str());
        ::close(m_lockFd);
    }
}

bool CRecoveryStore::Write(const CSong& song) {
    if (m_lockFd < 0)
        return false;
    // Written in the background: a failure is not shown, the next round tries again.
    CMidiFile file;
    // The names file is written first; if that fails, the song file is not attempted.
    return WriteNames(m_namesFile, song) && file.Write(song, m_songFile).Ok();
}

void CRecoveryStore::Discard() {
    ::unlink(m_songFile.c_str());
    ::unlink(m_namesFile.c_str());
}

bool CRecoveryStore::HasFile() const {
    std::error_code ec;
    return fs::exists(m_songFile, ec);
}

std::vector<CRecoveryStore::Orphan> CRecoveryStore::FindOrphans() const {
    std::vector<Orphan> orphans;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only recovery-*.mid entries count; the matching .names and .lock files are reached
        // through their shared stem.
        if (name.rfind(kPrefix, 0) != 0 || entry.path().extension() != ".mid")
            continue;
        const std::string stem =
            entry.path().parent_path().string() + "/" + entry.path().stem().string();
        if (entry.path().string() == m_songFile || LockIsHeld(stem + ".lock"))
            continue;
        Orphan o;
        o.songFile = entry.path().string();
        std::ifstream names(stem + ".names");
        std::getline(names, o.pathName);
        std::getline(names, o.title);
        // A missing or one-line names file leaves the title empty, and then both names become
        // Untitled.
        if (o.title.empty())
            o.title = o.pathName = "Untitled";
        struct stat st {};
        if (::stat(o.songFile.c_str(), &st) == 0)
            o.written = st.st_mtime;
        orphans.push_back(o);
    }
    // Newest first by modification time; a file whose stat failed keeps written at 0 and sorts
    // last.
    std::sort(orphans.begin(), orphans.end(),
              [](const Orphan& a, const Orphan& b) { return a.written > b.written; });
    return orphans;
}

bool CRecoveryStore::Restore(const Orphan& orphan, CSong& song) {
    CMidiFile file;
    const EngineResult read = file.Read(song, orphan.songFile);
    ReportEngineError(read, orphan.songFile);
    if (!read.Ok())
        return false;
    song.SetPathName(orphan.pathName);
    song.SetTitle(orphan.title);
    // The title's extension becomes the song's, with substr dropping the dot: "tune.mid" gives
    // "mid", while "Untitled" sets nothing.
    const std::string extension = fs::path(orphan.title).extension().string();
    if (!extension.empty())
        song.SetExtension(extension.substr(1));
    song.SetChanged(TRUE);
    return true;
}

void CRecoveryStore::Remove(const Orphan& orphan) {
    const fs::path song(orphan.songFile);
    const std::string stem = song.parent_path().string() + "/" + song.stem().string();
    ::unlink(orphan.songFile.c_str());
    ::unlink((stem + ".names").c_str());
    ::unlink((stem + ".lock").c_str());
}
