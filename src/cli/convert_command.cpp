#include "cli/convert_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/encoder_image.h"
#include "base/text.h"
#include "cli/cli_progress.h"
#include "engine/app_settings.h"
#include "engine/directory_listing.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/targets.h"
#include "engine/worker.h"

namespace brimsel {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Files named on the command line, with folders expanded (sorted as the list's folder commands sort).
bool CollectInputs(const CliOptions& options, std::vector<std::wstring>& inputs) {
    bool ok = true;
    for (const std::string& raw : options.paths) {
        std::string path = AbsolutePath(raw);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            std::fprintf(stderr, "brimsel-cli: 路径不存在: %s\n", raw.c_str());
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            std::set<std::wstring> found;
            if (ListDirectory(nek_cppbase::AnsiToWide(path), options.recursive, found) != 0)
                std::fprintf(stderr, "brimsel-cli: 无法读取目录: %s\n", raw.c_str());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else {
            inputs.push_back(nek_cppbase::AnsiToWide(path));
        }
    }
    return ok;
}

bool IsWritableDirectory(const std::string& dir) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

// Ctrl-C and SIGTERM are taken by a thread of their own, so the main loop can stop
// the batch cleanly (no async-signal-safety limits, no second Ctrl-C needed).
class InterruptWatcher {
public:
    explicit InterruptWatcher(NotifyQueue& queue) : queue_(queue) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        // Blocked before any worker starts, so every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this] {
            for (;;) {
                int sig = 0;
                if (sigwait(&set_, &sig) != 0) continue;
                if (sig == SIGUSR1) return;  // our own wake-up at exit
                interrupted_ = true;
                queue_.Wake();
            }
        });
    }
    ~InterruptWatcher() {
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
    nek_cppbase::CNekLockGuard lock(table.tasksLock);
    for (const ConvertTask& t : table.tasks) {
        if (t.convertRequested == 1 && (t.convertState == Queued || t.convertState == Running)) return true;
        if (!interrupted && t.convertRequested == 0 && (t.probeState == NotProbed || t.probeState == Probing))
            return true;
    }
    return false;
}

void Apply(const ListChanges& changes, std::vector<RowView>& rows) {
    for (const CellUpdate& cell : changes.cells) {
        if (cell.row < 0 || static_cast<size_t>(cell.row) >= rows.size()) continue;
        RowView& row = rows[static_cast<size_t>(cell.row)];
        if (cell.column == ColStatus) row.status = cell.text;
        if (cell.column == ColDuration) row.duration = cell.text;
    }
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
    std::vector<std::wstring> inputs;
    if (!CollectInputs(options, inputs)) return 2;
    if (inputs.empty()) {
        std::fprintf(stderr, "brimsel-cli: 没有找到要转换的文件\n");
        return 2;
    }

    const std::wstring label = TargetLabels()[static_cast<size_t>(options.target)];
    JobSettings settings;
    settings.commandTemplate =
        options.commandTemplate.empty() ? DefaultTemplateForTarget(options.target) : options.commandTemplate;
    settings.outputExt = OutputExtensionOfTarget(label);
    if (options.outputDir.empty()) {
        std::wstring name;
        nek_cppbase::SplitDirAndName(inputs.front(), settings.outputDir, name);
    } else {
        std::string dir = AbsolutePath(options.outputDir);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        settings.outputDir = nek_cppbase::AnsiToWide(dir);
    }
    const std::string outDir = nek_cppbase::WideToAnsi(settings.outputDir);
    if (!IsWritableDirectory(outDir)) {
        std::fprintf(stderr, "brimsel-cli: 输出目录不存在或不可写: %s\n", outDir.c_str());
        return 2;
    }

    AppSettings app = ComputeAppSettings();
    ExtractEncoderImage(app.exeDir + "/ffmpeg");
    app.encoderPath = ResolveEncoderPath(app.exeDir);

    NotifyQueue queue;
    InterruptWatcher interrupt(queue);
    JobTable table;
    table.AddJobs(inputs);
    std::vector<RowView> rows(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) rows[i].path = inputs[i];

    const bool terminal = isatty(STDOUT_FILENO) == 1;
    ProgressPrinter printer(stdout, terminal);
    WorkerPoolConfig poolConfig;
    poolConfig.encoderPath = app.encoderPath;
    poolConfig.probeHelperPath = app.probeHelperPath;
    poolConfig.convertWorkers = options.workers > 0 ? options.workers : app.threadCount;
    // Probes take threads of their own, so no file waits for a conversion to learn its duration.
    poolConfig.probeWorkers = app.probeThreadCount;
    WorkerPool pool(table, queue, poolConfig);

    bool stopped = false;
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
            Apply(merged.changes, rows);
            if (posted->convertRequested == 0 && posted->probeState == Probed)
                for (const MergedRow& r : merged.rows) probedRows.push_back(r.row);
        }
        if (interrupt.interrupted() && !stopped) {
            stopped = true;
            Apply(table.StopAll(), rows);
        }
        // Each file is queued as soon as its own probe is in, so probing and converting
        // overlap, a slow probe holds up no other file, and a failed job is never re-run.
        if (!probedRows.empty() && !stopped) Apply(table.StartSelected(probedRows, settings), rows);

        const auto now = std::chrono::steady_clock::now();
        const bool remains = !workersIdle || WorkRemains(table, stopped);
        if (!remains || now - lastDraw >= kRedrawInterval) {
            printer.Update(rows, CountRows(table));
            lastDraw = now;
        }
        if (!remains) break;
    }
    pool.Shutdown();
    // Copies posted while the pool wound down still belong in the table.
    for (auto& posted : queue.TakeAll(std::chrono::milliseconds(0))) Apply(table.MergeNotification(*posted).changes, rows);
    printer.Finish();

    for (RowView& row : rows)
        if (row.status.empty() && stopped) row.status = L"未转换";
    PrintSummary(stdout, rows);
    if (options.log != LogMode::None) PrintLogs(table, options.log);

    const BatchCounts counts = CountRows(table);
    if (stopped) return 130;
    return counts.failed > 0 || counts.done < counts.total ? 1 : 0;
}

}  // namespace brimsel
