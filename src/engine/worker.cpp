#include "engine/worker.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "base/file.h"
#include "base/text.h"
#include "engine/job_table.h"
#include "engine/notify.h"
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

// The part of the log a probe failure shares with the encoder's own answer.
void FailProbe(ConvertTask& job, const wchar_t* reason, const std::vector<std::string>& lines) {
    job.probeState = ProbeFailed;
    job.convertState = Failed;
    job.logLines.push_back(MakeLogLine(reason));
    for (const std::string& line : lines) job.logLines.push_back(nek_cppbase::Utf8ToAnsi(line));
}

StepKind StepsOf(WorkerRole role) {
    switch (role) {
        case WorkerRole::Probe: return StepKind::Probe;
        case WorkerRole::Convert: return StepKind::Convert;
        default: return StepKind::None;
    }
}

}  // namespace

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
    if (probeHelper_ && ProbeWithHelper(job)) return;
    const std::vector<std::string> argv = {encoderPath_, "-hide_banner", "-i",
                                           nek_cppbase::WideToAnsi(job.inputPath)};
    std::vector<std::string> lines;
    // A probe only ends early when the program closes, so that an input that never
    // answers (a named pipe, a hung network mount) cannot hold up the shutdown.
    const int32_t rc = RunProcessWithOutput(encoderPath_, argv, lines, [this](std::string_view) {
        return running.load() == 0 ? 1 : 0;
    });
    if (rc == kRunStopped) {
        // Cut short by the shutdown: nothing is known about the file yet.
        job.probeState = NotProbed;
        return;
    }
    if (rc != 0) {
        job.probeState = ProbeFailed;
        if (!nek_cppbase::IsRegularFile(encoderPath_)) job.logLines.push_back(MakeLogLine(kLogEncoderMissing));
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
    job.logLines.push_back(MakeLogLine(nek_cppbase::WideToAnsi(kLogCommandLine) +
                                       DisplayCommandLine(encoderPath_, job.commandLine)));

    if (!ArgvFitsPlatform(argv)) {
        job.convertState = Failed;
        job.logLines.push_back(MakeLogLine(kLogCommandTooLong));
        return;
    }

    EncoderOutputContext context(running, view_, sink_, job);
    std::vector<std::string> lines;
    const int32_t rc = RunProcessWithOutput(encoderPath_, argv, lines, [&context](std::string_view chunk) {
        return OnEncoderOutput(context, chunk);
    });
    if (rc != 0) {
        job.convertState = Failed;
        if (!nek_cppbase::IsRegularFile(encoderPath_)) job.logLines.push_back(MakeLogLine(kLogEncoderMissing));
        return;
    }
    // The tail of the output may lack a final line end; it is still a line.
    FinishEncoderOutput(context);
    const bool ok = job.progressText == L"100%";
    job.convertState = ok ? Succeeded : Failed;
    job.logLines.push_back(MakeLogLine(ok ? kLogSucceeded : kLogFailed));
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
    workers_.push_back(std::move(worker));
    raw->osThread = std::thread([raw] {
        try {
            raw->ThreadMain();
        } catch (...) {
            // Nothing may leave a worker thread; the worker simply ends.
        }
    });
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
