/*
 * Turns the command-line inputs into planned jobs and then checks the whole batch before anything
 * runs. PlanJobs comes first: it copies the shared settings into each job, appends the mirrored
 * subfolder when asked, and fixes each job's output file. FindPlanProblems then takes that job
 * list together with the mine and skip flags, which are indexed like the jobs. It checks whether
 * the output folders of this shard's jobs can be created, and asks FindOutputProblems about
 * clashes across every job. DescribeProblem turns one problem into text, naming the other job's
 * input when there is one.
 */
#include "cli/job_plan.h"

#include <map>

#include "base/text.h"
#include "engine/failure_reason.h"
#include "engine/output_file.h"
#include "engine/targets.h"

namespace brimsel {
namespace {

std::string Narrow(const std::wstring& w) { return nek_cppbase::WideToAnsi(w); }

// Maps each OutputProblem to the stable code listed on PlanProblem; the return after the switch
// covers a value that matches no case.
const char* ProblemCode(OutputProblem problem) {
    switch (problem) {
        case OutputProblem::OwnInput: return "output_is_input";
        case OutputProblem::OtherInput: return "output_is_other_input";
        case OutputProblem::SharedOutput: return "shared_output";
        case OutputProblem::ExistsNoOverwrite: return "output_exists";
    }
    return "shared_output";
}

// "/out/a.mp4" gives "/out", and "/a.mp4" (slash at 0) gives "/" rather than an empty folder.
std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::vector<PlannedJob> PlanJobs(const std::vector<CliInput>& inputs, const JobSettings& base, bool mirror) {
    std::vector<PlannedJob> jobs;
    jobs.reserve(inputs.size());
    for (const CliInput& input : inputs) {
        PlannedJob job{input, base, {}};
        // Example: outputDir "/out" and relativeDir "a/b" give "/out/a/b"; a file named directly
        // has an empty relativeDir and stays in "/out".
        if (mirror && !input.relativeDir.empty()) job.settings.outputDir += L"/" + input.relativeDir;
        job.outputFile = OutputFileOfJob(job.settings.commandTemplate, input.path, job.settings.outputDir,
                                         job.settings.outputExt);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<std::vector<PlanProblem>> FindPlanProblems(const std::vector<PlannedJob>& jobs,
                                                       const std::vector<bool>& mine,
                                                       const std::vector<bool>& skip) {
    std::vector<std::vector<PlanProblem>> found(jobs.size());
    std::vector<PlannedOutput> outputs;
    outputs.reserve(jobs.size());
    std::vector<std::string> argv;
    // Caches one errno per distinct folder, so FolderCreatableError runs once per folder and not
    // once per file.
    std::map<std::string, int> folderErrors;  // a tree of 10,000 files has few folders
    for (size_t i = 0; i < jobs.size(); ++i) {
        const PlannedJob& job = jobs[i];
        bool overwrite = true;
        // Jobs of other shards keep overwrite true without building their argv; their own problems
        // are dropped below anyway.
        if (mine[i]) {
            argv.clear();
            BuildCommandArgv(job.settings.commandTemplate, job.input.path, job.settings.outputDir,
                             job.settings.outputExt, "ffmpeg", argv);
            // A skipped job counts as overwriting, so its output already being there is not
            // reported as output_exists; the argv is built only to ask whether the command allows
            // overwriting.
            overwrite = skip[i] || ArgvAllowsOverwrite(argv);
        }
        // Every job enters outputs, mine or not, so a position in outputs is the job's index and
        // clashes with other shards' jobs are seen.
        outputs.push_back({Narrow(job.input.path), job.outputFile, overwrite});
        if (!mine[i] || skip[i] || job.outputFile.empty()) continue;
        const std::string folder = FolderOf(job.outputFile);
        auto [it, fresh] = folderErrors.try_emplace(folder, 0);
        // 0 means the folder can be created; a nonzero errno is reported for every own job writing
        // into that folder.
        if (fresh) it->second = FolderCreatableError(folder);
        if (it->second != 0)
            found[i].push_back({"folder_not_creatable",
                                "无法创建输出目录 " + folder + "：" + Narrow(ReasonFromErrno(it->second))});
    }
    for (const OutputIssue& issue : FindOutputProblems(outputs)) {
        // Issues of jobs on other shards are found but not reported here; that shard reports them
        // itself.
        if (!mine[issue.job]) continue;
        found[issue.job].push_back({ProblemCode(issue.problem), Narrow(OutputProblemReason(issue.problem)), issue.other});
    }
    return found;
}

std::string DescribeProblem(const PlanProblem& problem, const std::vector<PlannedJob>& jobs) {
    // The default other, size_t(-1), exceeds any job count, so a problem without another job
    // yields its text alone.
    if (problem.other >= jobs.size()) return problem.text;
    return problem.text + ": " + Narrow(jobs[problem.other].input.path);
}

}  // namespace brimsel
