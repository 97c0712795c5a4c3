#pragma once
// Command line of brimsel-cli's convert mode.
#include <string>
#include <vector>

#include "cli/shard.h"

namespace brimsel {

enum class LogMode { None, Failed, All };

struct CliOptions {
    int target = 0;
    std::wstring commandTemplate;  // empty: the target's default template
    std::string outputDir;         // empty: beside each input file
    bool recursive = false;
    int workers = 0;  // 0: the default worker count
    LogMode log = LogMode::None;
    bool plan = false;          // list outputs and problems, convert nothing
    bool mirror = false;        // keep the folder tree below -o
    bool skipExisting = false;  // leave inputs whose output file exists
    bool json = false;          // one JSON object per event on stdout
    bool sharded = false;
    Shard shard;
    std::vector<std::string> paths;
    bool showHelp = false;
    bool showVersion = false;
};

// Parses args (without the program name). Returns an empty text on success,
// otherwise the error to print.
std::string ParseCliOptions(const std::vector<std::string>& args, CliOptions& options);

extern const char* const kCliUsage;

}  // namespace brimsel
