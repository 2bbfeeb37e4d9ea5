// Helpers for the MIDI file tests: byte streams built inline, a reporter that records the
// messages, temporary folders and running outside tools.
#pragma once

#include "midifile/midi_file.h"
#include "platform/report.h"
#include "song/song.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace midifile_test {

using Bytes = std::vector<BYTE>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes BE32(DWORD v) {
    return {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
}
inline Bytes LE32(DWORD v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes Header(WORD format, WORD chunks, WORD division) {
    return Cat({Text("MThd"),
                BE32(6),
                {BYTE(format >> 8), BYTE(format)},
                {BYTE(chunks >> 8), BYTE(chunks)},
                {BYTE(division >> 8), BYTE(division)}});
}

inline Bytes Chunk(const Bytes& body, const std::string& type = "MTrk") {
    return Cat({Text(type), BE32(DWORD(body.size())), body});
}

inline Bytes Riff(const std::string& form, const Bytes& body) {
    return Cat({Text("RIFF"), LE32(DWORD(body.size() + 4)), Text(form), body});
}

inline Bytes RiffChunk(const std::string& id, const Bytes& body) {
    Bytes out = Cat({Text(id), LE32(DWORD(body.size())), body});
    if (body.size() % 2)
        out.push_back(0);
    return out;
}

// Records what the code under test reports, for the lifetime of the object.
struct CapturingReporter final : ErrorReporter {
    CapturingReporter() { previous = SetErrorReporter(this); }
    ~CapturingReporter() override { SetErrorReporter(previous); }
    void Error(const std::string& text, unsigned) override { errors.push_back(text); }
    void OutOfMemory() override { ++outOfMemory; }
    std::vector<std::string> errors;
    int outOfMemory = 0;
    ErrorReporter* previous = nullptr;
};

inline std::unique_ptr<CSong> NewSong() {
    auto song = std::make_unique<CSong>();
    song->InitNew();
    return song;
}

struct Loaded {
    bool ok = false;
    EngineResult result;
    // The message the result stands for (none, or one), as the program shows it without the
    // file line.
    std::vector<std::string> errors;
    std::unique_ptr<CSong> song;
};

// The reader itself shows nothing: what it reports goes to the caller as its result.
inline Loaded Loading(const std::function<EngineResult(CSong&)>& read) {
    CapturingReporter reporter;
    Loaded r;
    r.song = NewSong();
    r.result = read(*r.song);
    r.ok = r.result.Ok();
    if (r.result.HasMessage())
        r.errors.push_back(ErrorText(r.result));
    EXPECT_TRUE(reporter.errors.empty() && reporter.outOfMemory == 0);
    return r;
}

inline Loaded LoadBytes(const Bytes& bytes) {
    return Loading([&](CSong& song) {
        CMidiFile file;
        return file.ReadMemory(song, bytes.data(), bytes.size());
    });
}

inline Loaded LoadPath(const std::string& path) {
    return Loading([&](CSong& song) {
        CMidiFile file;
        return file.Read(song, path);
    });
}

inline Bytes ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A fresh folder under the system's temporary folder, removed with the object.
struct TempDir {
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cantorix-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line; standard output and error are captured.
inline RunResult RunCommand(const std::string& command, const TempDir& dir) {
    const auto out = dir / "run.out";
    const auto err = dir / "run.err";
    const std::string line = command + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(line.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const Bytes o = ReadFileBytes(out);
    const Bytes e = ReadFileBytes(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

} // namespace midifile_test
