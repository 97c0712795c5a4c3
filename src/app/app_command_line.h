#pragma once
// brimsel's own command line: --help, --version and the files or folders to add
// (what the launcher's %F and "Open with" pass). Qt's own options are taken by Qt first.
#include <string>
#include <vector>

namespace brimsel {

struct AppCommandLine {
    bool showHelp = false;
    bool showVersion = false;
    std::string error;               // an unknown option; empty when fine
    std::vector<std::string> paths;  // as given, in order
};

// args without the program name.
AppCommandLine ParseAppCommandLine(const std::vector<std::string>& args);

extern const char* const kAppUsage;

}  // namespace brimsel
