/*
 * Runs the command-line rename tool. RunRenameCommand reads the words and either takes the undo or
 * recover path, or checks both rules with RuleProblem before ComputeRenameItems. A dry run plans
 * only. A live pass goes through RunInterruptible, which installs StopOnSignals and a ProgressLine
 * for the pass's lifetime and hands the shared stopRequested flag and a progress callback to the
 * rename library. Each path prints one line per file and returns 0, 1, 2 or 130.
 */
#include "cli/rename_command.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "base/text.h"
#include "rename/rename_batch.h"
#include "rename/rename_display.h"
#include "rename/rename_journal.h"
#include "rename/rename_recovery.h"
#include "rename/rename_rule.h"

namespace brimsel {

const char* const kRenameUsage =
    "用法: brimsel-cli rename --old 规则 --new 规则 [--dry-run] 文件...\n"
    "      brimsel-cli rename --undo\n"
    "      brimsel-cli rename --recover[=restore|finish]\n"
    "\n"
    "  --old 规则   旧文件名匹配规则，例如 <1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>\n"
    "  --new 规则   改名后的新文件名，例如 <1:0{2}>_2022<2:0{2}><3:0{2}>_<Q:0{3}>_<4:><5:>\n"
    "  --dry-run    只显示新文件名，不改名\n"
    "  --undo       撤销上一次完成的批量重命名\n"
    "  --recover    处理中断的批量重命名：恢复原文件名（restore，默认）或完成重命名（finish）\n"
    "  文件         要改名的文件；<Q> 是文件在命令行上的序号（从 1 开始）\n";

namespace {

// The first progress draw waits 300 ms so quick batches print nothing; redraws come at most every
// 100 ms.
constexpr auto kProgressDelay = std::chrono::milliseconds(300);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The parser's message for a rule that does not parse, or empty when it parses.
std::string RuleProblem(const std::string& text) {
    const std::wstring wide = nek_cppbase::AnsiToWide(text);
    RenameRule rule;
    RenameError error;
    // A return of 0 means the rule parsed; the message is converted back from wide text for
    // printing.
    if (ParseRenameRule(wide.c_str(), rule, &error) == 0) return {};
    // A malformed quantifier is reported on the failing element, the last one.
    if (error.code == 0 && !rule.empty()) error = rule.back().error;
    return nek_cppbase::WideToAnsi(error.message);
}

int UsageError(std::ostream& err, const std::string& message) {
    err << "brimsel-cli rename: " << message << "\n\n" << kRenameUsage;
    return 2;
}

// Every file name and status passes through EscapeForTerminal before it reaches the terminal.
std::string Shown(const std::string& bytes) { return EscapeForTerminal(bytes); }
std::string Shown(const std::wstring& text) { return EscapeForTerminal(nek_cppbase::WideToAnsi(text)); }

// Shared by the signal handler and the rename library, which reads it through options.stop.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The handler only stores to a lock-free atomic, which is allowed inside a signal handler; the
// static_assert above ensures that.
extern "C" void RequestStop(int) { stopRequested.store(true); }

// While a batch runs, Ctrl-C, SIGTERM and SIGHUP ask it to stop at a safe point instead of
// killing it between two renames; the previous handlers come back afterwards.
class StopOnSignals {
public:
    StopOnSignals() {
        // Cleared so that a stop from an earlier pass does not end this one at once.
        stopRequested = false;
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        // previous_[i] holds the old handler for kSignals[i], and the destructor restores them in
        // the same order.
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~StopOnSignals() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
    bool stopped() const { return stopRequested.load(); }

private:
    static constexpr size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[kCount] {};
};

// A line on the terminal, rewritten in place, once the batch has taken more than a moment.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}
    // Clearing on destruction lets the per-file lines that follow start on an empty line.
    ~ProgressLine() { Clear(); }
    void Show(RenamePhase phase, size_t done, size_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        // Example: at 200 ms nothing is drawn; at 350 ms a line is drawn; at 400 ms nothing is
        // drawn unless done equals total, so the final count always shows.
        if (now - start_ < kProgressDelay || (now - last_ < kProgressInterval && done != total)) return;
        last_ = now;
        const char* what = phase == RenamePhase::MovingAside ? "第 1 步 移到临时文件名" : "第 2 步 改为新文件名";
        // "\r" with the erase-line escape wipes the previous text before the new line is drawn.
        std::fprintf(stderr, "\r\x1b[2K重命名中：%s  %zu/%zu", what, done, total);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\x1b[2K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
};

// Runs one renaming pass with the signals caught and a progress line on the terminal;
// stopped tells whether a signal asked it to end early.
template <typename Pass>
auto RunInterruptible(bool progressOnTerminal, bool& stopped, Pass pass) {
    // The progress line is destroyed before the signal handlers are restored, in reverse order of
    // declaration; stopped is read while both are still alive.
    StopOnSignals signals;
    ProgressLine progress(progressOnTerminal);
    RenameOptions options;
    options.stop = &stopRequested;
    options.progress = [&progress](RenamePhase phase, size_t done, size_t total) {
        progress.Show(phase, done, total);
    };
    auto result = pass(options);
    stopped = signals.stopped();
    return result;
}

int Undo(std::ostream& out, std::ostream& err, bool progressOnTerminal) {
    RenameUndoRecord record;
    // Only the last completed batch recorded in the default state folder can be undone.
    if (!LoadLastRenameUndo(DefaultRenameStateDir(), record)) {
        err << "brimsel-cli rename: 没有可撤销的重命名\n";
        return 1;
    }
    bool stopped = false;
    const RenameExecution run = RunInterruptible(
        progressOnTerminal, stopped, [&record](const RenameOptions& options) { return UndoRenames(record, options); });
    int status = 0;
    // A step counts as undone only in the Renamed state, and any other state sets status 1; a stop
    // still gives 130.
    for (size_t k = 0; k < record.steps.size(); ++k) {
        const RenameRowResult& row = run.rows[k];
        if (row.state == RenameState::Renamed) {
            out << Shown(record.steps[k].renamedPath) << " → " << Shown(row.path) << '\n';
        } else {
            out << Shown(record.steps[k].renamedPath) << ": " << Shown(row.status) << '\n';
            status = 1;
        }
    }
    out.flush();
    return stopped ? 130 : status;
}

// Handles every unfinished batch found, with no signal handling or progress line. With restore, a
// file back under its original name (state Failed) counts as done; with finish, the Renamed state
// does. Finding no batches returns 0.
int Recover(RecoverMode mode, std::ostream& out) {
    std::vector<UnfinishedRenameBatch> batches = FindUnfinishedRenameBatches();
    if (batches.empty()) {
        out << "没有未完成的批量重命名\n";
        return 0;
    }
    int status = 0;
    for (UnfinishedRenameBatch& batch : batches) {
        out << "未完成的批量重命名（进程 " << batch.contents.pid << "，共 " << batch.contents.entries.size()
            << " 个文件）：\n";
        const RenameState wanted = mode == RecoverMode::Restore ? RenameState::Failed : RenameState::Renamed;
        for (const RecoveredFile& file : RecoverRenameBatch(batch, mode)) {
            out << Shown(file.originalPath) << " → " << Shown(file.path) << ": " << Shown(file.status) << '\n';
            if (file.state != wanted) status = 1;
        }
    }
    out.flush();
    return status;
}

}  // namespace

int RunRenameCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool progressOnTerminal) {
    std::string oldRule, newRule;
    bool haveOld = false, haveNew = false, dryRun = false, onlyFiles = false, undo = false, recover = false;
    RecoverMode recoverMode = RecoverMode::Restore;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Empty words, "-" and words not starting with '-' are files, and every word after "--" is
        // a file.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "-h" || a == "--help") {
            out << kRenameUsage;
            return 0;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--undo") {
            undo = true;
        } else if (a == "--recover" || a == "--recover=restore" || a == "--recover=finish") {
            recover = true;
            // A bare --recover means restore.
            recoverMode = a == "--recover=finish" ? RecoverMode::Finish : RecoverMode::Restore;
        } else if (a == "--old" || a == "--new") {
            if (i + 1 >= args.size()) return UsageError(err, a + " 需要一个规则");
            (a == "--old" ? oldRule : newRule) = args[++i];
            (a == "--old" ? haveOld : haveNew) = true;
        } else if (a.rfind("--old=", 0) == 0) {
            oldRule = a.substr(6);
            haveOld = true;
        } else if (a.rfind("--new=", 0) == 0) {
            newRule = a.substr(6);
            haveNew = true;
        } else {
            return UsageError(err, "未知的选项: " + Shown(a));
        }
    }
    if (undo || recover) {
        if (undo && recover) return UsageError(err, "--undo 与 --recover 不能同时使用");
        // --undo and --recover take no rules, files or --dry-run.
        if (haveOld || haveNew || dryRun || !files.empty())
            return UsageError(err, std::string(undo ? "--undo" : "--recover") + " 不需要规则或文件");
        return undo ? Undo(out, err, progressOnTerminal) : Recover(recoverMode, out);
    }
    if (!haveOld) return UsageError(err, "缺少 --old 旧文件名匹配规则");
    if (!haveNew) return UsageError(err, "缺少 --new 新文件名规则");
    // Both rules are checked before the file list, so a bad rule is reported even when files are
    // missing.
    if (std::string problem = RuleProblem(oldRule); !problem.empty())
        return UsageError(err, "--old: " + problem);
    if (std::string problem = RuleProblem(newRule); !problem.empty())
        return UsageError(err, "--new: " + problem);
    if (files.empty()) return UsageError(err, "没有指定要改名的文件");

    const std::vector<RenameItem> items = ComputeRenameItems(
        files, nek_cppbase::AnsiToWide(oldRule), nek_cppbase::AnsiToWide(newRule));
    std::vector<RenameRowResult> results;
    bool stopped = false;
    if (dryRun) {
        // A dry run only plans: no signals are caught and no progress is shown, and success means
        // the Ready state.
        results = PlanRenames(items);
    } else {
        results = RunInterruptible(progressOnTerminal, stopped, [&items](const RenameOptions& options) {
            return ExecuteRenames(items, options).rows;
        });
    }
    const RenameState success = dryRun ? RenameState::Ready : RenameState::Renamed;
    int status = 0;
    // results, files and items share indices, so each result prints beside the name it was given
    // on the command line.
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].state == success) {
            out << Shown(files[i]) << " → " << Shown(items[i].newName) << '\n';
        } else {
            out << Shown(files[i]) << ": " << Shown(results[i].status) << '\n';
            status = 1;
        }
    }
    out.flush();
    // 130 takes priority over status when a signal stopped the pass.
    return stopped ? 130 : status;
}

}  // namespace brimsel
