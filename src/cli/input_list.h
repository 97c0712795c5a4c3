#pragma once
// The files brimsel-cli works on, and where each came from on the command line.
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace brimsel {

struct CliInput {
    std::wstring path;         // absolute; the job's input
    std::string shardKey;      // path below its folder argument, or the argument itself for a file
    std::wstring relativeDir;  // folder below its folder argument ("" at the top or for a file)
};

// path made absolute against the working folder (nothing resolved, nothing checked).
std::string AbsolutePath(const std::string& path);

// Files named on the command line, with folders expanded (sorted as the list's folder
// commands sort). A path that does not exist is reported on stderr and makes the
// result false; the other inputs are still collected. folderArguments counts the
// arguments that were folders.
bool CollectInputs(const CliOptions& options, std::vector<CliInput>& inputs, int& folderArguments);

}  // namespace brimsel
