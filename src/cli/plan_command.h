#pragma once
// brimsel-cli --plan: every input's output file and every problem, before any work.
#include <vector>

#include "cli/cli_options.h"
#include "cli/job_plan.h"

namespace brimsel {

// Reports the jobs marked mine (those of this shard), with the problems judged against
// the whole batch. Writes nothing, runs no encoder and probes nothing. Returns 0 when
// the plan is clean, 1 otherwise.
int RunPlan(const CliOptions& options, const std::vector<PlannedJob>& jobs, const std::vector<bool>& mine,
            const std::vector<bool>& skip, const std::vector<std::vector<PlanProblem>>& problems);

}  // namespace brimsel
