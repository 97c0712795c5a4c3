#pragma once
// Each input's job settings and the output file it will write, known before anything runs.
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

}  // namespace brimsel
