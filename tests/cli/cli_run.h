#pragma once
// What every command-line test does: run the program under test and look into what it printed.
#include <string>
#include <vector>

#include "support/test_support.h"

namespace brimsel::test {

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Exit status of the program; out receives its stdout and stderr.
inline int Cli(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {BRIMSEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, out);
}

}  // namespace brimsel::test
