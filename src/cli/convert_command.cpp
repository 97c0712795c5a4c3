#include "cli/convert_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/encoder_image.h"
#include "base/text.h"
#include "cli/batch_events.h"
#include "cli/cli_progress.h"
#include "cli/input_list.h"
#include "cli/job_plan.h"
#include "cli/plan_command.h"
#include "cli/skip_existing.h"
#include "engine/app_settings.h"
#include "engine/batch_progress.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/output_file.h"
#include "engine/targets.h"
#include "engine/worker.h"

namespace brimsel {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// An output folder that is missing is created by the engine; one that can never be is refused
// before anything runs.
bool IsUsableOutputFolder(const std::string& dir) {
    if (FolderCreatableError(dir) != 0) return false;
    struct stat st {};
    return stat(dir.c_str(), &st) != 0 || access(dir.c_str(), W_OK | X_OK) == 0;
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) are taken by a thread of their own, so
// the main loop can stop the batch cleanly (no async-signal-safety limits, no second Ctrl-C).
class InterruptWatcher {
public:
    explicit InterruptWatcher(NotifyQueue& queue) : queue_(queue) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1);
        // Blocked before any worker starts, so every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        try {
            thread_ = std::thread([this] {
                for (;;) {
                    int sig = 0;
                    if (sigwait(&set_, &sig) != 0) continue;
                    if (sig == SIGUSR1) return;  // our own wake-up at exit
                    interrupted_ = true;
                    queue_.Wake();
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: the signals keep their default action, and the encoders
            // still die with us.
            pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
        }
    }
    ~InterruptWatcher() {
        if (!thread_.joinable()) return;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }
    bool interrupted() const { return interrupted_; }

private:
    NotifyQueue& queue_;
    sigset_t set_{};
    std::atomic<bool> interrupted_{false};
    std::thread thread_;
};

BatchCounts CountRows(JobTable& table) {
    BatchCounts counts;
    nek_cppbase::CNekLockGuard lock(table.tasksLock);
    counts.total = static_cast<int>(table.tasks.size());
    for (size_t i = 0; i < table.tasks.size(); ++i) {
        const ConvertTask& t = table.tasks[i];
        if (t.convertRequested == 0) {
            if (t.probeState == ProbeFailed) ++counts.failed;
            continue;
        }
        switch (t.convertState) {
            case Succeeded: ++counts.done; break;
            case Failed:
            case QueueStopped: ++counts.failed; break;
            case Running: counts.running.push_back(static_cast<int>(i)); break;
            default: break;
        }
    }
    return counts;
}

// Work remains while a file waits for its probe or a conversion is queued or running.
bool WorkRemains(JobTable& table, bool interrupted) {
    const JobCounts counts = table.Counts();
    return counts.queued + counts.running > 0 || (!interrupted && counts.awaitingProbe + counts.probing > 0);
}

// Copies the changed cells into rows; with events, each changed status or duration is reported.
void Apply(const ListChanges& changes, std::vector<RowView>& rows, BatchEventWriter* events) {
    for (const CellUpdate& cell : changes.cells) {
        if (cell.row < 0 || static_cast<size_t>(cell.row) >= rows.size()) continue;
        RowView& row = rows[static_cast<size_t>(cell.row)];
        if (cell.column == ColStatus) {
            if (events) events->StatusChanged(cell.row, row.status, cell.text);
            row.status = cell.text;
        }
        if (cell.column == ColDuration) {
            if (events && row.duration != cell.text) events->DurationChanged(cell.row, cell.text);
            row.duration = cell.text;
        }
    }
}

void FillReasons(JobTable& table, std::vector<RowView>& rows) {
    nek_cppbase::CNekLockGuard lock(table.tasksLock);
    for (size_t i = 0; i < table.tasks.size() && i < rows.size(); ++i) rows[i].reason = table.tasks[i].failureReason;
}

void PrintLogs(JobTable& table, LogMode mode) {
    nek_cppbase::CNekLockGuard lock(table.tasksLock);
    for (const ConvertTask& t : table.tasks) {
        const bool failed = t.probeState == ProbeFailed || (t.convertRequested == 1 && t.convertState != Succeeded);
        if (mode == LogMode::Failed && !failed) continue;
        std::printf("\n==== %s\n", nek_cppbase::WideToAnsi(t.inputPath).c_str());
        if (!t.commandLine.empty()) std::printf("%s\n", nek_cppbase::WideToAnsi(t.commandLine).c_str());
        for (const std::string& line : t.logLines) std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int RunConvertCommand(const CliOptions& options) {
    std::vector<CliInput> inputs;
    int folderArguments = 0;
    if (!CollectInputs(options, inputs, folderArguments)) return 2;
    if (inputs.empty()) {
        std::fprintf(stderr, "brimsel-cli: 没有找到要转换的文件\n");
        return 2;
    }
    if (options.mirror && folderArguments == 0) {
        std::fprintf(stderr, "brimsel-cli: --mirror 需要至少一个目录参数\n");
        return 2;
    }
    const std::wstring label = TargetLabels()[static_cast<size_t>(options.target)];
    JobSettings settings;
    settings.commandTemplate =
        options.commandTemplate.empty() ? DefaultTemplateForTarget(options.target) : options.commandTemplate;
    settings.outputExt = OutputExtensionOfTarget(label);
    // Without -o the output directory stays empty, which the templates expand to each input's
    // own folder: files of one name in different folders never meet in the first one's folder.
    if (!options.outputDir.empty()) {
        std::string dir = AbsolutePath(options.outputDir);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        settings.outputDir = nek_cppbase::AnsiToWide(dir);
    }
    const std::vector<PlannedJob> planned = PlanJobs(inputs, settings, options.mirror);
    // The shard is chosen after the output folder is fixed and the plan covers the whole
    // batch: every shard writes where the whole batch would, and judges clashes alike.
    std::vector<bool> mine(planned.size(), true);
    if (options.sharded)
        for (size_t i = 0; i < planned.size(); ++i)
            mine[i] = ShardOfKey(planned[i].input.shardKey, options.shard.count) == options.shard.index;
    // Inputs whose output is already there never become jobs: a resumed batch of a
    // large library neither probes nor converts what an earlier run finished.
    std::vector<bool> skip(planned.size(), false);
    if (options.skipExisting)
        for (size_t i = 0; i < planned.size(); ++i) skip[i] = mine[i] && OutputAlreadyDone(planned[i]);
    const std::vector<std::vector<PlanProblem>> problems = FindPlanProblems(planned, mine, skip);
    // A clash is reported as a clash on every run, also once the other job's output exists.
    for (size_t i = 0; i < planned.size(); ++i)
        if (!problems[i].empty()) skip[i] = false;
    if (options.plan) return RunPlan(options, planned, mine, skip, problems);

    const std::string outDir = nek_cppbase::WideToAnsi(settings.outputDir);
    if (!outDir.empty() && std::find(mine.begin(), mine.end(), true) != mine.end() &&
        !IsUsableOutputFolder(outDir)) {
        std::fprintf(stderr, "brimsel-cli: 输出目录不存在或不可写: %s\n", outDir.c_str());
        return 2;
    }

    std::vector<size_t> jobInput;  // input index of each table row
    std::vector<size_t> skipped, refused;
    for (size_t i = 0; i < planned.size(); ++i) {
        if (!mine[i]) continue;
        if (!problems[i].empty())
            refused.push_back(i);
        else if (skip[i])
            skipped.push_back(i);
        else
            jobInput.push_back(i);
    }

    const auto eventJob = [&](size_t i) {
        return BatchEventWriter::Job{static_cast<int>(i) + 1, nek_cppbase::WideToAnsi(planned[i].input.path),
                                     planned[i].outputFile};
    };
    // Jobs the plan refuses never run: the engine would refuse them too, but only against
    // the jobs of this process, not those of the other shards.
    std::vector<std::string> refusals(planned.size());
    for (size_t i : refused) {
        refusals[i] = DescribeProblem(problems[i].front(), planned);
        if (!options.json)
            std::fprintf(stderr, "brimsel-cli: 不转换 %s: %s\n", eventJob(i).input.c_str(), refusals[i].c_str());
    }

    std::vector<BatchEventWriter::Job> eventJobs;
    for (size_t i : jobInput) eventJobs.push_back(eventJob(i));

    JobTable table;
    std::unique_ptr<BatchEventWriter> events;
    if (options.json) {
        events = std::make_unique<BatchEventWriter>(
            stdout, eventJobs, [&table](int row) { return table.CopyOf(row); }, options.log != LogMode::None,
            options.log == LogMode::Failed);
        for (size_t i = 0; i < planned.size(); ++i) {
            if (!refusals[i].empty())
                events->Decided(eventJob(i), {"failed", kStatusFailed, refusals[i]});
            else if (mine[i] && skip[i])
                events->Decided(eventJob(i), {"skipped", L"已跳过", "输出文件已存在"});
        }
    }

    BatchProgress batch(false);
    bool stopped = false;
    std::vector<RowView> rows(jobInput.size());
    for (size_t k = 0; k < jobInput.size(); ++k) rows[k].path = planned[jobInput[k]].input.path;
    if (!jobInput.empty()) {
        AppSettings app = ComputeAppSettings();
        ExtractEncoderImage(app.exeDir + "/ffmpeg");
        app.encoderPath = ResolveEncoderPath(app.exeDir);

        NotifyQueue queue;
        InterruptWatcher interrupt(queue);
        std::vector<std::wstring> paths;
        paths.reserve(jobInput.size());
        for (size_t i : jobInput) paths.push_back(planned[i].input.path);
        table.AddJobs(paths);

        const bool terminal = isatty(STDOUT_FILENO) == 1;
        ProgressPrinter printer(stdout, terminal);
        WorkerPoolConfig poolConfig;
        poolConfig.encoderPath = app.encoderPath;
        poolConfig.probeHelperPath = app.probeHelperPath;
        poolConfig.convertWorkers = options.workers > 0 ? options.workers : app.threadCount;
        // Probes take threads of their own, so no file waits for a conversion to learn its duration.
        poolConfig.probeWorkers = app.probeThreadCount;
        WorkerPool pool(table, queue, poolConfig);
        if (!pool.startError().empty()) {
            std::fprintf(stderr, "brimsel-cli: 无法启动工作线程: %s (%zu 个在运行)\n", pool.startError().c_str(),
                         pool.size());
            if (pool.size() == 0) return 1;
        }

        auto lastDraw = std::chrono::steady_clock::now() - kRedrawInterval;
        for (;;) {
            // Sampled before draining: when no worker is inside a step, the last copy of
            // every finished step is already in the queue.
            const bool workersIdle = pool.BusyCount(!stopped) == 0;
            // Nothing left to wait for: drain what is there and finish without a timeout.
            const auto wait = workersIdle && !WorkRemains(table, stopped) ? std::chrono::milliseconds(0)
                                                                          : std::chrono::milliseconds(100);
            std::vector<int> probedRows;
            for (auto& posted : queue.TakeAll(wait)) {
                const MergeResult merged = table.MergeNotification(*posted);
                Apply(merged.changes, rows, events.get());
                if (posted->convertRequested == 0 && posted->probeState == Probed)
                    for (const MergedRow& r : merged.rows) probedRows.push_back(r.row);
            }
            if (interrupt.interrupted() && !stopped) {
                stopped = true;
                Apply(table.StopAll(), rows, events.get());
            }
            // Each file is queued as soon as its own probe is in, so probing and converting
            // overlap, a slow probe holds up no other file, and a failed job is never re-run.
            if (!stopped) {
                for (int r : probedRows) {
                    const JobSettings& jobSettings = planned[jobInput[static_cast<size_t>(r)]].settings;
                    // A failure here shows as the job's own reason when the encoder cannot write.
                    if (options.mirror) CreateFolderWithParents(nek_cppbase::WideToAnsi(jobSettings.outputDir));
                    Apply(table.StartSelected({r}, jobSettings), rows, events.get());
                }
            }

            const auto now = std::chrono::steady_clock::now();
            const bool remains = !workersIdle || WorkRemains(table, stopped);
            if (!events && (!remains || now - lastDraw >= kRedrawInterval)) {
                BatchCounts counts = CountRows(table);
                counts.remainingSeconds = batch.Observe(table, now).status.remainingSeconds;
                printer.Update(rows, counts);
                lastDraw = now;
            }
            if (!remains) break;
        }
        pool.Shutdown();
        // Copies posted while the pool wound down still belong in the table.
        for (auto& posted : queue.TakeAll(std::chrono::milliseconds(0)))
            Apply(table.MergeNotification(*posted).changes, rows, events.get());
        if (!events) printer.Finish();
    }

    const BatchCounts counts = CountRows(table);
    BatchTotals totals;
    totals.total = static_cast<int>(jobInput.size() + skipped.size() + refused.size());
    totals.succeeded = counts.done;
    totals.failed = counts.failed + static_cast<int>(refused.size());
    totals.skipped = static_cast<int>(skipped.size());
    totals.notConverted = counts.total - counts.done - counts.failed;
    totals.stopped = stopped;
    totals.exitStatus = stopped ? 130 : (totals.failed > 0 || counts.done < counts.total ? 1 : 0);

    if (events) {
        events->Finish(totals);
        return totals.exitStatus;
    }
    // The summary lists every input of this run in command-line order, skipped ones included.
    FillReasons(table, rows);
    std::vector<RowView> byInput(planned.size());
    for (size_t k = 0; k < jobInput.size(); ++k) {
        byInput[jobInput[k]] = rows[k];
        if (byInput[jobInput[k]].status.empty() && stopped) byInput[jobInput[k]].status = L"未转换";
    }
    for (size_t i : skipped) byInput[i] = {planned[i].input.path, L"已跳过", {}, {}, {}};
    for (size_t i : refused)
        byInput[i] = {planned[i].input.path, kStatusFailed, {}, nek_cppbase::AnsiToWide(refusals[i]), {}};
    std::vector<RowView> summary;
    for (size_t i = 0; i < planned.size(); ++i)
        if (mine[i]) summary.push_back(byInput[i]);
    PrintSummary(stdout, summary);
    if (!skipped.empty())
        std::printf("%zu 个文件的输出已存在，已跳过\n", skipped.size());
    if (options.log != LogMode::None) PrintLogs(table, options.log);
    return totals.exitStatus;
}

}  // namespace brimsel
