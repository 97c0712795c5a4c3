#pragma once
// Each input's job settings, the output file it will write, and the problems of the
// batch, all known before anything runs.
#include <cstddef>
#include <string>
#include <vector>

#include "cli/input_list.h"
#include "engine/job_table.h"

namespace brimsel {

struct PlannedJob {
    CliInput input;
    JobSettings settings;
    std::string outputFile;  // absolute and normalised; empty when the command writes no plain file
};

// base holds the template, the output folder and extension for every job; with mirror
// each job's folder gets the input's folder below its folder argument appended.
std::vector<PlannedJob> PlanJobs(const std::vector<CliInput>& inputs, const JobSettings& base, bool mirror);

struct PlanProblem {
    std::string code;  // stable, for scripts: output_is_input, output_is_other_input, shared_output,
                       // output_exists, folder_not_creatable
    std::string text;  // for people
    size_t other = static_cast<size_t>(-1);  // the other job involved, if any
};

// The problems of the jobs marked mine, judged against the whole batch: two shards on two
// machines reach the same verdict on a clash between them, and the first job in
// command-line order keeps an output, as on one machine. A job marked skip (its output is
// already there) still holds that output against others, but its output's existence is
// no problem and its folder is not checked.
std::vector<std::vector<PlanProblem>> FindPlanProblems(const std::vector<PlannedJob>& jobs,
                                                       const std::vector<bool>& mine,
                                                       const std::vector<bool>& skip);

// "text: other input" as a person reads it.
std::string DescribeProblem(const PlanProblem& problem, const std::vector<PlannedJob>& jobs);

}  // namespace brimsel
