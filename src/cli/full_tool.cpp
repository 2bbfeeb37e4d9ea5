#include "cli/full_tool.h"

#include "cli/commands.h"
#include "cli/stop_signals.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The folder of the running program, with its final '/'; empty when unknown.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, std::size_t(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

} // namespace

int RunFullTool(char** argv) {
    const std::string folder = ProgramFolder();
    // Beside this program in a build folder; in the installed tree, in the program folder.
    const std::string candidates[] = {
        folder + CANTORIX_CLI_ENGINE,
        folder + CANTORIX_CLI_ENGINE_FOLDER + "/" + CANTORIX_CLI_ENGINE,
    };
    int error = ENOENT;
    std::string tried;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), X_OK) != 0)
            continue;
        // The stop signals wait, blocked, until the full tool has its own handler in place.
        BlockStopSignals();
        ::execv(path.c_str(), argv);
        error = errno;
        tried = path;
        UnblockStopSignals();
    }
    if (tried.empty())
        tried = candidates[1];
    std::fprintf(stderr, "cantorix-cli: cannot start %s: %s\n", tried.c_str(),
                 std::strerror(error));
    return EXIT_FAILED;
}
