#pragma once
// Command line of brimsel-cli's convert mode.
#include <string>
#include <vector>

namespace brimsel {

enum class LogMode { None, Failed, All };

struct CliOptions {
    int target = 0;
    std::wstring commandTemplate;  // empty: the target's default template
    std::string outputDir;         // empty: beside each input file
    bool recursive = false;
    int workers = 0;  // 0: the default worker count
    LogMode log = LogMode::None;
    std::vector<std::string> paths;
    bool showHelp = false;
    bool showVersion = false;
};

// Parses args (without the program name). Returns an empty text on success,
// otherwise the error to print.
std::string ParseCliOptions(const std::vector<std::string>& args, CliOptions& options);

extern const char* const kCliUsage;

}  // namespace brimsel
