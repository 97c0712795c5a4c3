/*
 * Prints the --plan report for the jobs of this shard and writes nothing else. It builds one
 * buffer holding either a JSON line per job or text lines with their problems. A summary follows,
 * the buffer is written to stdout once, and the function returns 1 when any own job has a problem.
 */
#include "cli/plan_command.h"

#include <cstdio>
#include <string>

#include "base/text.h"
#include "cli/json_events.h"

namespace brimsel {
namespace {

std::string Narrow(const std::wstring& w) { return nek_cppbase::WideToAnsi(w); }

}  // namespace

int RunPlan(const CliOptions& options, const std::vector<PlannedJob>& jobs, const std::vector<bool>& mine,
            const std::vector<bool>& skip, const std::vector<std::vector<PlanProblem>>& problems) {
    size_t total = 0, withProblems = 0, skipped = 0;
    std::string text;  // one write at the end: 10,000 lines cost no 10,000 system calls
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!mine[i]) continue;
        ++total;
        const PlannedJob& job = jobs[i];
        const std::string input = Narrow(job.input.path);
        if (skip[i]) ++skipped;
        if (!problems[i].empty()) ++withProblems;
        if (options.json) {
            JsonLine line("plan");
            // The job number is the 1-based position in the whole batch, not within this shard, so
            // shards on different machines number jobs the same way.
            line.Int("job", static_cast<int64_t>(i) + 1).Path("input", input).Path("output", job.outputFile);
            line.Bool("skip", skip[i]);
            // The problems array is written by hand because JsonLine has no list of objects; Raw
            // inserts it as ready-made JSON.
            std::string list = "[";
            for (const PlanProblem& f : problems[i]) {
                if (list.size() > 1) list += ',';
                list += "{\"code\":";
                AppendJsonString(list, f.code);
                list += ",\"text\":";
                AppendJsonString(list, f.text);
                if (f.other < jobs.size()) {
                    list += ",\"other_input\":";
                    AppendJsonString(list, Narrow(jobs[f.other].input.path));
                }
                list += '}';
            }
            line.Raw("problems", list + "]");
            text += line.Finish();
            continue;
        }
        // An empty outputFile means there is no plain file to check, so a placeholder is printed
        // instead of a path.
        text += input + " -> " + (job.outputFile.empty() ? "(不是普通文件，无法检查)" : job.outputFile);
        if (skip[i]) text += "  (已存在，跳过)";
        text += '\n';
        for (const PlanProblem& f : problems[i]) {
            text += "    问题: " + DescribeProblem(f, jobs) + '\n';
        }
    }
    // Skipped jobs do not change the status; only jobs with problems make it 1.
    const int status = withProblems == 0 ? 0 : 1;
    if (options.json) {
        JsonLine line("plan_summary");
        line.Int("total", static_cast<int64_t>(total))
            .Int("with_problems", static_cast<int64_t>(withProblems))
            .Int("skipped", static_cast<int64_t>(skipped))
            .Int("exit_status", status);
        text += line.Finish();
    } else {
        text += "共 " + std::to_string(total) + " 个文件，" + std::to_string(withProblems) + " 个有问题";
        // The skipped count appears only when skip-existing was asked for.
        if (options.skipExisting) text += "，" + std::to_string(skipped) + " 个将跳过";
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace brimsel
