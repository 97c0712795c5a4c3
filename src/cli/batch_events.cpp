/*
 * Turns a batch's job status changes into JSON lines on a stream, each written as one JsonLine and
 * flushed at once. StatusChanged maps status texts to queued, started and throttled progress
 * events, and to one finished event per run, tracked in finished_. Finish emits a finished event
 * for every row that never reached a final status, then the summary. The failure reason comes from
 * ReasonOfLog, which prefers the engine's own reason line, then ReasonFromEncoderOutput, then the
 * last non-empty line.
 */
#include "cli/batch_events.h"

#include <chrono>

#include "base/text.h"
#include "engine/failure_reason.h"
#include "engine/output_parser.h"

namespace brimsel {
namespace {

bool IsFinalStatus(const std::wstring& s) {
    return s == kStatusSucceeded || s == kStatusFailed || s == kStatusQueueStopped || s == kStatusFileError;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string ReasonOfLog(const std::vector<std::string>& logLines) {
    // "提示: YYYY-MM-DD hh:mm:ss " in front of Brimsel's own lines.
    static const std::string kPrefix = "提示: ";
    static const std::string kReason = "失败原因：";
    constexpr size_t kStamp = 19;
    // ownText drops kPrefix and the 19-character time stamp from prefixed lines and trims blanks.
    // Other lines are only trimmed.
    const auto ownText = [&](const std::string& line) {
        std::string text = line.rfind(kPrefix, 0) == 0 && line.size() > kPrefix.size() + kStamp
                               ? line.substr(kPrefix.size() + kStamp)
                               : line;
        nek_cppbase::TrimChars(text, " \r\n\t");
        return text;
    };
    // The engine's verdict when it gave one; then what the encoder said; then the last line.
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
        const std::string text = ownText(*it);
        // The raw line must also start with kPrefix, so an encoder line that happens to begin with
        // kReason is not taken as the engine's verdict.
        if (it->rfind(kPrefix, 0) == 0 && text.rfind(kReason, 0) == 0) return text.substr(kReason.size());
    }
    const std::string encoder = nek_cppbase::WideToAnsi(ReasonFromEncoderOutput(logLines));
    if (!encoder.empty()) return encoder;
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
        const std::string text = ownText(*it);
        if (!text.empty()) return text;
    }
    return {};
}

JobOutcome OutcomeOf(const std::wstring& statusText, const std::vector<std::string>& logLines) {
    JobOutcome o;
    o.statusText = statusText;
    if (statusText == kStatusSucceeded) {
        o.status = "succeeded";
        return o;
    }
    // Every outcome other than success gets a reason field, even an empty one.
    if (statusText == kStatusFailed)
        o.status = "failed";
    else if (statusText == kStatusFileError)
        o.status = "file_error";
    else if (statusText == kStatusQueueStopped)
        o.status = "stopped";
    else {
        // Any text outside the final statuses, including the empty text Finish passes, counts as
        // not converted, and its status text is replaced.
        o.status = "not_converted";
        o.statusText = L"未转换";
    }
    o.reason = ReasonOfLog(logLines);
    return o;
}

// finished_ is sized from jobs_ after the move. Members initialize in declaration order, so this
// needs jobs_ to be declared before finished_.
BatchEventWriter::BatchEventWriter(std::FILE* out, std::vector<Job> jobs, std::function<ConvertTask(int)> copyJob,
                                   bool withLog, bool failedLogOnly)
    : out_(out),
      jobs_(std::move(jobs)),
      finished_(jobs_.size(), false),
      copyJob_(std::move(copyJob)),
      withLog_(withLog),
      failedLogOnly_(failedLogOnly) {}

void BatchEventWriter::Write(JsonLine& line) {
    const std::string text = line.Finish();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);  // a reader waiting on a pipe sees each event as it happens
}

JsonLine BatchEventWriter::JobLine(std::string_view event, const Job& job) {
    JsonLine line(event);
    line.Int("job", job.number).Path("input", job.input);
    return line;
}

void BatchEventWriter::StatusChanged(int row, const std::wstring& before, const std::wstring& now) {
    // Out-of-range rows and repeats of the same text are ignored.
    if (row < 0 || static_cast<size_t>(row) >= jobs_.size() || before == now) return;
    const Job& job = jobs_[static_cast<size_t>(row)];
    if (IsFinalStatus(now)) {
        // A second final status in the same run is dropped, so each run reports finished only
        // once.
        if (finished_[static_cast<size_t>(row)]) return;
        finished_[static_cast<size_t>(row)] = true;
        const ConvertTask task = copyJob_(row);
        Finished(job, OutcomeOf(now, task.logLines), task.logLines);
        return;
    }
    double percent = 0;
    if (now == kStatusQueued) {
        // A row queued again after a failure starts a new run.
        finished_[static_cast<size_t>(row)] = false;
        JsonLine line = JobLine("queued", job);
        line.Path("output", job.output);
        Write(line);
    } else if (now == kStatusStarted) {
        JsonLine line = JobLine("started", job);
        Write(line);
    } else if (ParsePercent(nek_cppbase::WideToAnsi(now), percent) && throttle_.Due(job.number, NowMs())) {
        JsonLine line = JobLine("progress", job);
        line.Number("percent", percent);
        Write(line);
    }
}

void BatchEventWriter::DurationChanged(int row, const std::wstring& now) {
    if (row < 0 || static_cast<size_t>(row) >= jobs_.size() || now.empty()) return;
    const std::string text = nek_cppbase::WideToAnsi(now);
    JsonLine line = JobLine("duration", jobs_[static_cast<size_t>(row)]);
    line.Text("duration", text);
    const int64_t ms = ClockTimeMilliseconds(text);
    // A negative result from ClockTimeMilliseconds leaves seconds out; for example, 90500 ms gives
    // 90.5.
    if (ms >= 0) line.Number("seconds", static_cast<double>(ms) / 1000.0);
    Write(line);
}

void BatchEventWriter::Decided(const Job& job, const JobOutcome& outcome) { Finished(job, outcome, {}); }

void BatchEventWriter::Finished(const Job& job, const JobOutcome& outcome, const std::vector<std::string>& log) {
    JsonLine line = JobLine("finished", job);
    line.Text("status", outcome.status)
        .Text("status_text", nek_cppbase::WideToAnsi(outcome.statusText))
        .Path("output", job.output)
        .Text("reason", outcome.reason);
    // Skipped counts as not failed, so with failedLogOnly_ a skipped job's log is left out, the
    // same as for a success.
    const bool failed = outcome.status != "succeeded" && outcome.status != "skipped";
    if (withLog_ && (failed || !failedLogOnly_)) line.TextList("log", log);
    Write(line);
}

void BatchEventWriter::Finish(const BatchTotals& totals) {
    for (size_t row = 0; row < jobs_.size(); ++row) {
        if (finished_[row]) continue;
        finished_[row] = true;
        // A row that never finished takes the not-converted outcome built from an empty status
        // text, with a default reason when its log yields none.
        const ConvertTask task = copyJob_(static_cast<int>(row));
        JobOutcome outcome = OutcomeOf(L"", task.logLines);
        if (outcome.reason.empty()) outcome.reason = "批处理已停止，未转换";
        Finished(jobs_[row], outcome, task.logLines);
    }
    // The summary always comes after every row has had its finished line.
    JsonLine line("summary");
    line.Int("total", totals.total)
        .Int("succeeded", totals.succeeded)
        .Int("failed", totals.failed)
        .Int("skipped", totals.skipped)
        .Int("not_converted", totals.notConverted)
        .Bool("stopped", totals.stopped)
        .Int("exit_status", totals.exitStatus);
    Write(line);
}

}  // namespace brimsel
