// zarvell-io: the module I/O library from the command line, for scripts and for diagnosing a line.
#include "Commands.h"
#include "ToolOptions.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string error;
    const auto options = zarvellio::parseToolOptions(argc, argv, &error);
    if (!options) {
        std::fprintf(stderr, "zarvell-io: %s\n(zarvell-io --help shows the usage)\n",
                     error.c_str());
        return 2;
    }
    if (options->command == zarvellio::Command::Help) {
        std::fputs(zarvellio::kUsage, stdout);
        return 0;
    }
    return zarvellio::runCommand(*options);
}
