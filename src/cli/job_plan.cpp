#include "cli/job_plan.h"

#include "base/text.h"
#include "engine/targets.h"

namespace brimsel {
namespace {

// TODO interim until the engine answers this itself.
std::string OutputFileOfArgv(const std::vector<std::string>& argv) {
    if (argv.size() < 2 || argv.back().empty() || argv.back()[0] == '-') return {};
    return argv.back();
}

}  // namespace

std::vector<PlannedJob> PlanJobs(const std::vector<CliInput>& inputs, const JobSettings& base, bool mirror) {
    std::vector<PlannedJob> jobs;
    jobs.reserve(inputs.size());
    std::vector<std::string> argv;
    for (const CliInput& input : inputs) {
        PlannedJob job{input, base, {}};
        if (mirror && !input.relativeDir.empty()) job.settings.outputDir += L"/" + input.relativeDir;
        argv.clear();
        // The encoder's path plays no part in which file it writes.
        if (BuildCommandArgv(job.settings.commandTemplate, input.path, job.settings.outputDir, job.settings.outputExt,
                             "ffmpeg", argv))
            job.outputFile = OutputFileOfArgv(argv);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace brimsel
