#pragma once
// --skip-existing: what counts as an output an earlier run already finished.
#include "cli/job_plan.h"

namespace brimsel {

// The job's output file exists as a regular file and is not the job's own input. The
// engine publishes only complete outputs, so such a file is a finished conversion.
bool OutputAlreadyDone(const PlannedJob& job);

}  // namespace brimsel
