#include "engine/worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <string_view>
#include <system_error>

#include "base/file.h"
#include "base/text.h"
#include "engine/failure_reason.h"
#include "engine/input_file.h"
#include "engine/job_table.h"
#include "engine/notify.h"
#include "engine/output_file.h"
#include "engine/output_guard.h"
#include "engine/output_parser.h"
#include "engine/probe_helper_client.h"
#include "engine/process_runner.h"
#include "engine/targets.h"

namespace brimsel {
namespace {

// What the log shows as the command line: the encoder's folder in front of the
// expanded template, so the line names the program that really ran.
std::string DisplayCommandLine(const std::string& encoderPath, const std::wstring& expanded) {
    std::string dir, name;
    nek_cppbase::SplitDirAndName(encoderPath, dir, name);
    return dir + "/" + nek_cppbase::WideToAnsi(expanded);
}

// Ends the job failed; its reason is the row's tooltip, a column of the command-line summary and
// the last line of its log.
void EndFailed(ConvertTask& job, const std::wstring& reason) {
    job.convertState = Failed;
    job.failureReason = reason.empty() ? std::wstring(kReasonEncoderFailed) : reason;
    job.logLines.push_back(ReasonLogLine(job.failureReason));
}

// The part of the log a probe failure shares with the encoder's own answer.
void FailProbe(ConvertTask& job, const wchar_t* reason, const std::vector<std::string>& lines) {
    job.probeState = ProbeFailed;
    job.convertState = Failed;
    job.logLines.push_back(MakeLogLine(reason));
    for (const std::string& line : lines) job.logLines.push_back(nek_cppbase::Utf8ToAnsi(line));
    // A file that cannot be read says so; anything else the encoder could not open is no media.
    const std::wstring why = ReasonFromEncoderOutput(job.logLines);
    if (why == kReasonNotFound || why == kReasonPermissionDenied)
        job.failureReason = why;
    else if (reason == kLogNotMedia)
        job.failureReason = kReasonNotMedia;
    else
        job.failureReason = std::wstring(reason).substr(1);  // a crashed or silent probe says so itself
    job.logLines.push_back(ReasonLogLine(job.failureReason));
}

StepKind StepsOf(WorkerRole role) {
    switch (role) {
        case WorkerRole::Probe: return StepKind::Probe;
        case WorkerRole::Convert: return StepKind::Convert;
        default: return StepKind::None;
    }
}

// The log line of a run that could not start, with the system's reason.
std::string StartFailureLine(int32_t rc, const RunInfo& info, const std::string& encoderPath) {
    if (!nek_cppbase::IsRegularFile(encoderPath)) return MakeLogLine(kLogEncoderMissing);
    const std::wstring what = rc == kRunPipeFailed ? L" 无法创建管道: " : L" 无法启动ffmpeg: ";
    return MakeLogLine(nek_cppbase::WideToAnsi(what) + nek_cppbase::ErrorText(info.error));
}

// How the encoder ended when that is not a plain exit with status 0.
std::string AbnormalExitLine(const RunInfo& info) {
    if (info.exited) return MakeLogLine(nek_cppbase::WideToAnsi(L" ffmpeg退出状态: ") + std::to_string(info.exitCode));
    if (info.termSignal != 0)
        return MakeLogLine(nek_cppbase::WideToAnsi(L" ffmpeg被信号终止: ") + std::to_string(info.termSignal));
    return MakeLogLine(nek_cppbase::WideToAnsi(L" ffmpeg的退出状态无法读取"));
}

// Whether the run left a non-empty file where the command (as run) writes, since it started.
bool OutputWritten(const std::vector<std::string>& argv, std::time_t runStart) {
    const std::string output = OutputFileOfArgv(argv);
    if (output.empty()) return false;
    struct stat st {};
    return ::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_mtime + 1 >= runStart;
}

}  // namespace

bool ConversionSucceeded(const EncoderOutputContext& context, const RunInfo& run, bool outputWritten) {
    // A statistics line alone proves nothing (the encoder may die after it, or the line may be
    // quoted metadata); a quiet run (-loglevel error) that wrote its file is a success.
    return run.ExitedWithZero() && !context.encoderFailureSeen && (context.finalStatsSeen || outputWritten);
}

CConvertTaskThrd::CConvertTaskThrd(JobTable& view, ITaskNotifySink& sink, std::string encoderPath, WorkerRole role,
                                   const std::string& probeHelperPath)
    : view_(view), sink_(sink), encoderPath_(std::move(encoderPath)), role_(role) {
    // The helper process itself starts with the first probe, not with the program.
    if (!probeHelperPath.empty() && role != WorkerRole::Convert)
        probeHelper_ = std::make_unique<ProbeHelperClient>(probeHelperPath);
}

CConvertTaskThrd::~CConvertTaskThrd() = default;

void CConvertTaskThrd::Exit() {
    if (probeHelper_) probeHelper_->Shutdown();
}

void CConvertTaskThrd::Stop() {
    CNekThread::Stop();
    // An idle worker sleeps until there is work: it must be woken to see the cleared flag.
    view_.WakeWorkers();
}

int32_t CConvertTaskThrd::RunOnce() {
    ConvertTask job;
    // Sleeps until a job of its kind can be claimed; None only when the worker is being stopped.
    const StepKind kind = view_.WaitForJob(job, running, StepsOf(role_));
    if (kind == StepKind::None) return 0;
    busy = kind;
    // A step must never take its thread down: whatever goes wrong ends the job, not the worker.
    try {
        if (kind == StepKind::Probe)
            ProbeStep(job);
        else
            ConvertStep(job);
    } catch (const std::exception& e) {
        if (kind == StepKind::Probe)
            job.probeState = ProbeFailed;
        else
            job.convertState = Failed;
        job.logLines.push_back(MakeLogLine(std::string(" ") + e.what()));
    }
    PostCopy(sink_, job);
    busy = StepKind::None;
    return 0;
}

void CConvertTaskThrd::ProbeStep(ConvertTask& job) {
    const std::string input = nek_cppbase::WideToAnsi(job.inputPath);
    // Before either probe runs: a named pipe or a device would block it for good.
    const std::string problem = InputFileProblem(input);
    if (!problem.empty()) {
        job.probeState = ProbeFailed;
        job.convertState = Failed;
        job.logLines.push_back(MakeLogLine(problem));
        job.failureReason = nek_cppbase::AnsiToWide(problem.substr(1));
        return;
    }
    if (probeHelper_ && ProbeWithHelper(job)) return;
    const std::vector<std::string> argv = {encoderPath_, "-hide_banner", "-i", input};
    std::vector<std::string> lines;
    const auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    // A probe ends early when the program closes, so that an input that never answers (a hung
    // network mount) cannot hold up the shutdown, and when it has taken far too long.
    RunInfo info;
    const int32_t rc = RunProcessWithOutput(
        encoderPath_, argv, lines,
        [this, start, &timedOut](std::string_view) {
            if (running.load() == 0) return 1;
            if (std::chrono::steady_clock::now() - start >= probeTimeLimit) {
                timedOut = true;
                return 1;
            }
            return 0;
        },
        &info);
    if (timedOut) {
        FailProbe(job, kLogProbeTimedOut, {});
        return;
    }
    if (rc == kRunStopped) {
        // Cut short by the shutdown: nothing is known about the file yet.
        job.probeState = NotProbed;
        return;
    }
    if (rc != 0) {
        job.probeState = ProbeFailed;
        job.logLines.push_back(StartFailureLine(rc, info, encoderPath_));
        job.failureReason = nek_cppbase::IsRegularFile(encoderPath_) ? kReasonEncoderFailed : kReasonEncoderMissing;
        return;
    }
    for (const std::string& line : lines) {
        const std::string duration = FindDurationText(line);
        if (!duration.empty()) {
            job.durationText = nek_cppbase::AnsiToWide(duration);
            job.probeState = Probed;
            return;
        }
    }
    FailProbe(job, kLogNotMedia, lines);
}

bool CConvertTaskThrd::ProbeWithHelper(ConvertTask& job) {
    const ProbeHelperAnswer answer = probeHelper_->Probe(nek_cppbase::WideToAnsi(job.inputPath),
                                                         [this] { return running.load() != 0; });
    switch (answer.kind) {
        case ProbeHelperAnswer::Duration: {
            // Judged as the encoder's "Duration:" line is, so both probes accept the same texts.
            const std::string line = "  Duration: " + answer.duration + ",";
            const std::string duration = FindDurationText(line);
            if (duration.empty()) {
                FailProbe(job, kLogNotMedia, {line});
            } else {
                job.durationText = nek_cppbase::AnsiToWide(duration);
                job.probeState = Probed;
            }
            return true;
        }
        case ProbeHelperAnswer::NotMedia: FailProbe(job, kLogNotMedia, answer.lines); return true;
        case ProbeHelperAnswer::HelperDied: FailProbe(job, kLogProbeCrashed, answer.lines); return true;
        case ProbeHelperAnswer::TimedOut: FailProbe(job, kLogProbeTimedOut, {}); return true;
        case ProbeHelperAnswer::Cancelled:
            // Cut short by the shutdown: nothing is known about the file yet.
            job.probeState = NotProbed;
            return true;
        case ProbeHelperAnswer::Unavailable: break;
    }
    // A helper that cannot run here is not tried again: from now on the encoder probes.
    probeHelper_.reset();
    return false;
}

void CConvertTaskThrd::ConvertStep(ConvertTask& job) {
    job.logLines.push_back(MakeLogLine(kLogStarted));
    PostCopy(sink_, job);

    job.commandLine = ExpandCommandTemplate(job.commandTemplate, job.inputPath, job.outputDir, job.outputExt);
    std::vector<std::string> argv;
    // An invalid template still runs the bare encoder, which prints its usage and
    // no statistics, so the job ends as a visible failure rather than vanishing.
    if (!BuildCommandArgv(job.commandTemplate, job.inputPath, job.outputDir, job.outputExt, encoderPath_, argv))
        argv = {encoderPath_};
    // The log shows the command as the user's template reads, not the hidden name it writes first.
    job.logLines.push_back(MakeLogLine(nek_cppbase::WideToAnsi(kLogCommandLine) +
                                       DisplayCommandLine(encoderPath_, job.commandLine)));

    if (!ArgvFitsPlatform(argv)) {
        job.logLines.push_back(MakeLogLine(kLogCommandTooLong));
        EndFailed(job, kReasonEncoderFailed);
        return;
    }

    // The file may have been replaced since its probe (by a pipe, say).
    const std::string problem = InputFileProblem(nek_cppbase::WideToAnsi(job.inputPath));
    if (!problem.empty()) {
        job.logLines.push_back(MakeLogLine(problem));
        EndFailed(job, nek_cppbase::AnsiToWide(problem.substr(1)));
        return;
    }

    OutputGuard output(view_, job);
    std::wstring reason;
    std::string detail;
    if (!output.Prepare(argv, reason, detail)) {
        job.logLines.push_back(MakeLogLine(detail));
        EndFailed(job, reason);
        return;
    }

    EncoderOutputContext context(running, view_, sink_, job);
    std::vector<std::string> lines;
    RunInfo run;
    const std::time_t runStart = std::time(nullptr);
    const int32_t rc = RunProcessWithOutput(
        encoderPath_, argv, lines, [&context](std::string_view chunk) { return OnEncoderOutput(context, chunk); },
        &run, false);
    if (rc != 0) {
        const bool missing = !nek_cppbase::IsRegularFile(encoderPath_);
        if (rc != kRunStopped) job.logLines.push_back(StartFailureLine(rc, run, encoderPath_));
        EndFailed(job, rc == kRunStopped ? kReasonStopped : missing ? kReasonEncoderMissing : kReasonEncoderFailed);
        return;
    }
    // The tail of the output may lack a final line end; it is still a line.
    FinishEncoderOutput(context);
    if (!run.ExitedWithZero()) job.logLines.push_back(AbnormalExitLine(run));
    const bool ok = ConversionSucceeded(context, run, OutputWritten(argv, runStart)) && output.Publish(reason);
    if (ok) job.progressText = L"100%";
    job.convertState = ok ? Succeeded : Failed;
    job.logLines.push_back(MakeLogLine(ok ? kLogSucceeded : kLogFailed));
    if (!ok) EndFailed(job, reason.empty() ? ReasonFromEncoderOutput(job.logLines) : reason);
}

WorkerPool::WorkerPool(JobTable& view, ITaskNotifySink& sink, const WorkerPoolConfig& config) {
    const int convertCount = std::max(1, config.convertWorkers);
    if (config.probeWorkers <= 0) {
        for (int i = 0; i < convertCount; ++i) StartWorker(view, sink, config, WorkerRole::Any);
        return;
    }
    for (int i = 0; i < convertCount; ++i) StartWorker(view, sink, config, WorkerRole::Convert);
    for (int i = 0; i < config.probeWorkers; ++i) StartWorker(view, sink, config, WorkerRole::Probe);
}

WorkerPool::WorkerPool(JobTable& view, ITaskNotifySink& sink, const std::string& encoderPath, int count)
    : WorkerPool(view, sink, WorkerPoolConfig{encoderPath, {}, count, 0}) {}

void WorkerPool::StartWorker(JobTable& view, ITaskNotifySink& sink, const WorkerPoolConfig& config, WorkerRole role) {
    auto worker = std::make_unique<CConvertTaskThrd>(view, sink, config.encoderPath, role, config.probeHelperPath);
    CConvertTaskThrd* raw = worker.get();
    if (!startError_.empty()) return;  // the system refused a thread already
    try {
        raw->osThread = std::thread([raw] {
            try {
                raw->ThreadMain();
            } catch (...) {
                // Nothing may leave a worker thread; the worker simply ends.
            }
        });
    } catch (const std::system_error& e) {
        // Out of threads or memory: the batch goes on with the workers that did start.
        startError_ = e.code().value() != 0 ? nek_cppbase::ErrorText(e.code().value()) : e.what();
        return;
    }
    workers_.push_back(std::move(worker));
}

WorkerPool::~WorkerPool() { Shutdown(); }

int WorkerPool::BusyCount(bool countProbes) const {
    int n = 0;
    for (const auto& w : workers_) {
        const StepKind k = w->busy.load();
        n += (k == StepKind::Convert || (countProbes && k == StepKind::Probe)) ? 1 : 0;
    }
    return n;
}

void WorkerPool::Shutdown() {
    for (auto& w : workers_) w->Stop();
    for (auto& w : workers_)
        if (w->osThread.joinable()) w->osThread.join();
    workers_.clear();
}

}  // namespace brimsel
