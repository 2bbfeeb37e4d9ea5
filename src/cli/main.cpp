// cantorix-cli: the engine without windows. Errors that the engine reports go to standard
// error, as the program would show them in message boxes.
#include "cli/commands.h"
#include "cli/full_tool.h"
#include "cli/stop_signals.h"
#include "platform/report.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using CommandGroup = std::span<const CliCommand> (*)();

// Every command group of the tool; add new groups here. The light cantorix-cli holds the file
// commands only and hands everything else to the full tool.
#ifdef CANTORIX_CLI_LIGHT
constexpr bool kLight = true;
constexpr CommandGroup kGroups[] = {
    FileCommands,
};
#else
constexpr bool kLight = false;
constexpr CommandGroup kGroups[] = {
    FileCommands,
    PlayCommands,
    RecordCommands,
};
#endif

struct PrintingReporter final : ErrorReporter {
    void Error(const std::string& text, unsigned) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void OutOfMemory() override { std::fprintf(stderr, "Out of Memory\n"); }
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: cantorix-cli COMMAND [ARGUMENTS]\n"
                      "       cantorix-cli --help | --version\n\ncommands:\n");
    for (CommandGroup group : kGroups) {
        for (const CliCommand& c : group()) {
            const std::string head = std::string(c.name) + " " + c.arguments;
            std::fprintf(out, "  %-24s %s\n", head.c_str(), c.summary);
        }
    }
}

const CliCommand* FindCommand(const char* name) {
    for (CommandGroup group : kGroups) {
        for (const CliCommand& c : group()) {
            if (std::strcmp(c.name, name) == 0)
                return &c;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    InstallStopSignals(); // first: no signal may be lost while the tool starts
    PrintingReporter reporter;
    SetErrorReporter(&reporter);
    if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("cantorix-cli %s\n", CANTORIX_VERSION);
        return EXIT_OK;
    }
    const CliCommand* command = argc >= 2 ? FindCommand(argv[1]) : nullptr;
    if (kLight && !command)
        return RunFullTool(argv);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return EXIT_OK;
    }
    if (!command) {
        if (argc >= 2)
            std::fprintf(stderr, "cantorix-cli: unknown command '%s'\n", argv[1]);
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    const int status = command->run(args);
    if (status == EXIT_USAGE) {
        std::fprintf(stderr, "usage: cantorix-cli %s %s\n", command->name, command->arguments);
    }
    std::fflush(stdout);
    // After a signal the terminal may be gone: the status says how the command ended.
    if (std::ferror(stdout) && !StopSignal()) {
        std::fprintf(stderr, "cantorix-cli: cannot write the output\n");
        return EXIT_FAILED;
    }
    return status;
}
