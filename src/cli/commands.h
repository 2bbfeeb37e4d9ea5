// Subcommands of cantorix-cli. Each group of commands lives in its own file and exposes its
// table through one function; main.cpp lists the groups. To add a group: write
// `std::span<const CliCommand> XxxCommands()` in xxx_commands.cpp, declare it here and add it
// to the list in main.cpp.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

// Exit statuses shared by every command.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1; // the operation failed; the reason was printed
constexpr int EXIT_USAGE = 2;  // wrong arguments; usage was printed

struct CliCommand {
    const char* name;
    const char* arguments; // shown in the usage text, e.g. "FILE"
    const char* summary;
    // Runs with the arguments after the command name. Returns EXIT_USAGE for wrong
    // arguments; main then prints the usage.
    int (*run)(const std::vector<std::string>& args);
};

// Wrong arguments: each prints "cantorix-cli: " and what was wrong with which argument on
// standard error and returns EXIT_USAGE (main then prints the command's usage).
int UsageError(const std::string& problem);
// "unknown option '--x'" for an option, "unexpected argument 'x'" otherwise.
int BadArgument(const std::string& argument);
// "'--device' needs a value"
int MissingValue(const std::string& option);
// "missing FILE"
int MissingArgument(const std::string& what);
// "'abc' is not a valid value for --track"
int BadValue(const std::string& option, const std::string& value);

class CSong;

// A fresh song loaded from a Standard MIDI File as the program loads it; nullptr when reading
// failed (the reason was printed).
std::unique_ptr<CSong> LoadSongFile(const std::string& path);

// info, dump, convert: Standard MIDI Files.
std::span<const CliCommand> FileCommands();

// devices, play, render: the playback engine.
std::span<const CliCommand> PlayCommands();

// record: MIDI input into a track while the song plays.
std::span<const CliCommand> RecordCommands();
