// The wrong-argument messages every command shares.
#include "cli/commands.h"

#include <cstdio>

// Each helper prints one line to stderr and returns EXIT_USAGE, so a parser can return the call's
// result directly.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "cantorix-cli: %s\n", problem.c_str());
    return EXIT_USAGE;
}

int BadArgument(const std::string& argument) {
    // A lone "-" counts as an unexpected argument, not as an option.
    if (argument.size() > 1 && argument[0] == '-')
        return UsageError("unknown option '" + argument + "'");
    return UsageError("unexpected argument '" + argument + "'");
}

int MissingValue(const std::string& option) {
    return UsageError("'" + option + "' needs a value");
}

int MissingArgument(const std::string& what) {
    return UsageError("missing " + what);
}

int BadValue(const std::string& option, const std::string& value) {
    return UsageError("'" + value + "' is not a valid value for " + option);
}
