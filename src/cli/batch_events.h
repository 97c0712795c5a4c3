#pragma once
// The events of a batch as --json writes them: queued, started, duration, progress,
// finished (one per input, whatever became of it) and the summary.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/json_events.h"
#include "engine/convert_task.h"

namespace brimsel {

// What became of one input, in a form scripts can switch on.
struct JobOutcome {
    std::string status;       // "succeeded", "failed", "file_error", "stopped", "skipped", "not_converted"
    std::wstring statusText;  // the list's text: "成功完成", "错误", …
    std::string reason;       // empty on success
};

// Why a job failed, from its log: the engine's "失败原因：" line, else the engine's reading
// of the encoder's lines, else the last line that is not empty (without "提示: " and its
// time stamp).
std::string ReasonOfLog(const std::vector<std::string>& logLines);

// Outcome from the row's final status text and the job's log.
JobOutcome OutcomeOf(const std::wstring& statusText, const std::vector<std::string>& logLines);

struct BatchTotals {
    int total = 0;
    int succeeded = 0;
    int failed = 0;
    int skipped = 0;
    int notConverted = 0;
    bool stopped = false;
    int exitStatus = 0;
};

class BatchEventWriter {
public:
    struct Job {
        int number = 0;  // 1-based position among the inputs of this run (skipped ones included)
        std::string input;
        std::string output;  // empty when the command writes no plain file
    };
    // copyJob fetches the job's current record (for the reason and the log).
    BatchEventWriter(std::FILE* out, std::vector<Job> jobs, std::function<ConvertTask(int row)> copyJob,
                     bool withLog, bool failedLogOnly);

    // A status or duration cell of row changed from before to now.
    void StatusChanged(int row, const std::wstring& before, const std::wstring& now);
    void DurationChanged(int row, const std::wstring& now);
    // An input settled before it became a job (skipped, or refused by the plan).
    void Decided(const Job& job, const JobOutcome& outcome);
    // Every row without a finished event gets one ("not_converted"), then the summary.
    void Finish(const BatchTotals& totals);

private:
    void Write(JsonLine& line);
    void Finished(const Job& job, const JobOutcome& outcome, const std::vector<std::string>& log);
    JsonLine JobLine(std::string_view event, const Job& job);

    std::FILE* out_;
    std::vector<Job> jobs_;
    std::vector<bool> finished_;
    std::function<ConvertTask(int)> copyJob_;
    bool withLog_;
    bool failedLogOnly_;
    ProgressThrottle throttle_;
};

}  // namespace brimsel
