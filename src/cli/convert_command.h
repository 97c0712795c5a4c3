#pragma once
// brimsel-cli's convert mode: probe every file, convert every probed one, report.
#include "cli/cli_options.h"

namespace brimsel {

// Exit status: 0 all converted, 1 some file failed or could not be probed,
// 2 bad input (paths, output folder), 130 stopped by the user.
int RunConvertCommand(const CliOptions& options);

}  // namespace brimsel
