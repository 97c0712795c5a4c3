#include "cli/plan_command.h"

#include <cstdio>

#include "base/text.h"

namespace brimsel {

// TODO interim: problems come with the engine's output checks.
int RunPlan(const CliOptions&, const std::vector<PlannedJob>& jobs) {
    for (const PlannedJob& job : jobs)
        std::printf("%s -> %s\n", nek_cppbase::WideToAnsi(job.input.path).c_str(), job.outputFile.c_str());
    return 0;
}

}  // namespace brimsel
