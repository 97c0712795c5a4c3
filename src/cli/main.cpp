// brimsel-cli: the converter without a window, for scripts and servers.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli_options.h"
#include "cli/convert_command.h"
#include "cli/rename_command.h"
#include "engine/app_settings.h"

// A first word "rename" hands the remaining words to the rename tool, which shows progress only
// when stderr is a terminal. Any other command line is parsed as conversion options. A parse error
// exits 2 with the usage text. Help and version exit 0 before any conversion starts.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "rename") {
        args.erase(args.begin());
        return brimsel::RunRenameCommand(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    }
    brimsel::CliOptions options;
    const std::string error = brimsel::ParseCliOptions(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "brimsel-cli: %s\n\n%s", error.c_str(), brimsel::kCliUsage);
        return 2;
    }
    if (options.showHelp) {
        std::fputs(brimsel::kCliUsage, stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("brimsel-cli %s\n", nek_cppbase::WideToAnsi(brimsel::ComputeAppSettings().version).c_str());
        return 0;
    }
    return brimsel::RunConvertCommand(options);
}
