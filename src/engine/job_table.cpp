#include "engine/job_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brimsel {

using nek_cppbase::CNekLockGuard;

const wchar_t* const kWaitingMessage = L"正在分析媒体文件的信息中，请稍候！";

namespace {

// The selected rows that exist, ascending, each once.
std::vector<int> ValidRowsAscending(const std::vector<int>& rows, size_t rowCount) {
    std::vector<int> valid;
    valid.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < rowCount) valid.push_back(row);
    }
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

bool IsFinalState(int32_t state) { return state == Succeeded || state == Failed; }

bool IsRunningConversion(const ConvertTask& task) {
    return task.convertRequested == 1 && task.convertState == Running;
}

bool CanRequeue(const ConvertTask& task) {
    return task.convertState == Failed || task.convertState == QueueStopped;
}

// Status column text after a merge: a state that is not one
// of the final or stopped ones always reads as a started run.
std::wstring MergedStatusText(const ConvertTask& posted) {
    switch (posted.convertState) {
        case Succeeded: return kStatusSucceeded;
        case Failed: return kStatusFailed;
        case QueueStopped: return kStatusQueueStopped;
        default: return posted.progressText.empty() ? std::wstring(kStatusStarted) : posted.progressText;
    }
}

// Queues one row; the log line is made once per command so that every job of
// one start carries the same time stamp.
void QueueRow(ConvertTask& task, int row, const JobSettings& settings, const std::string& queuedLine,
              ListChanges& changes) {
    task.commandTemplate = settings.commandTemplate;
    task.outputDir = settings.outputDir;
    task.outputExt = settings.outputExt;
    task.convertRequested = 1;
    task.convertState = Queued;
    task.logLines.clear();
    task.logLines.push_back(queuedLine);
    task.failureReason.clear();
    changes.cells.push_back({row, ColStatus, kStatusQueued});
}

// Lazily made queue log line: a start that queues nothing formats no time.
class QueuedLine {
public:
    const std::string& get() {
        if (line_.empty()) line_ = MakeLogLine(kLogQueued);
        return line_;
    }

private:
    std::string line_;
};

}  // namespace

int JobTable::AddJobs(const std::vector<std::wstring>& paths) {
    // Build the records before locking so that workers wait only for the ids and the move.
    std::vector<ConvertTask> fresh(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) fresh[i].inputPath = paths[i];

    CNekLockGuard tasksGuard(tasksLock);
    std::vector<ConvertTask>& rows = tasks.rows_;
    const int firstRow = static_cast<int>(rows.size());
    if (fresh.empty()) return firstRow;
    const int32_t firstId = nextTaskId + 1;
    for (ConvertTask& task : fresh) task.id = ++nextTaskId;
    if (rows.empty()) {
        rows.swap(fresh);  // the usual first add of a big folder: no copy at all
    } else {
        rows.insert(rows.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    // Fresh ids lie above every other, so the new jobs join the probe queue as one run.
    phases_.AddFresh(firstId, nextTaskId);
    workAdded_ = true;
    WakeIfWorkLocked();
    return firstRow;
}

ListChanges JobTable::RemoveRows(const std::vector<int>& rows) {
    ListChanges changes;
    CNekLockGuard tasksGuard(tasksLock);
    std::vector<ConvertTask>& all = tasks.rows_;
    const std::vector<int> doomed = ValidRowsAscending(rows, all.size());
    std::vector<int32_t> runningIds;
    if (!doomed.empty()) {
        // One compaction pass: the same result as erasing from the highest row down,
        // without moving the tail once per removed row.
        std::vector<bool> remove(all.size(), false);
        for (int row : doomed) {
            const ConvertTask& task = all[static_cast<size_t>(row)];
            remove[static_cast<size_t>(row)] = true;
            if (IsRunningConversion(task)) runningIds.push_back(task.id);
            phases_.Move(task.id, PhaseOf(task), JobPhase::Other);
        }
        size_t kept = static_cast<size_t>(doomed.front());
        for (size_t i = kept; i < all.size(); ++i) {
            if (!remove[i]) all[kept++] = std::move(all[i]);
        }
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
    }
    changes.controlsLocked = AnyPendingLocked();
    if (!runningIds.empty()) {
        // A removed row leaves nothing to show the conversion on, so it is stopped.
        // Added while tasksLock is still held, so no merge can slip in between.
        CNekLockGuard stopGuard(stopLock);
        stopIds.insert(runningIds.begin(), runningIds.end());
    }
    return changes;
}

ListChanges JobTable::Clear() {
    ListChanges changes;
    std::vector<ConvertTask> old;  // destroyed after the locks are released
    {
        CNekLockGuard tasksGuard(tasksLock);
        old.swap(tasks.rows_);
        std::vector<int32_t> runningIds;
        phases_.Ids(JobPhase::Running).forEach([&runningIds](int32_t id) { runningIds.push_back(id); });
        phases_.Clear();
        changes.controlsLocked = false;
        if (!runningIds.empty()) {
            CNekLockGuard stopGuard(stopLock);
            stopIds.insert(runningIds.begin(), runningIds.end());
        }
    }
    return changes;
}

void JobTable::QueueJobLocked(int row, const JobSettings& settings, ListChanges& changes) {
    if (row < 0 || static_cast<size_t>(row) >= tasks.size()) return;
    ConvertTask& task = RowLocked(row);
    const JobPhase before = PhaseOf(task);
    QueueRow(task, row, settings, MakeLogLine(kLogQueued), changes);
    PhaseChangedLocked(task, before);
    WakeIfWorkLocked();
}

ListChanges JobTable::StartAll(const JobSettings& settings) {
    ListChanges changes;
    QueuedLine queuedLine;
    CNekLockGuard tasksGuard(tasksLock);
    for (size_t i = 0; i < tasks.size(); ++i) {
        ConvertTask& task = tasks.rows_[i];
        const int row = static_cast<int>(i);
        const JobPhase before = PhaseOf(task);
        // Every visited row takes the current values, so jobs still waiting in the
        // queue run with what the user set last.
        task.commandTemplate = settings.commandTemplate;
        task.outputDir = settings.outputDir;
        task.outputExt = settings.outputExt;
        if (task.convertRequested == 0) {
            if (task.probeState == NotProbed || task.probeState == Probing) {
                // Rows keep their order in the queue: nothing below an unprobed file is started.
                changes.showWaitingMessage = true;
                break;
            }
            if (task.probeState == Probed) QueueRow(task, row, settings, queuedLine.get(), changes);
        } else if (CanRequeue(task)) {
            QueueRow(task, row, settings, queuedLine.get(), changes);
        }
        PhaseChangedLocked(task, before);
    }
    changes.controlsLocked = AnyPendingLocked();
    WakeIfWorkLocked();
    return changes;
}

ListChanges JobTable::StartSelected(const std::vector<int>& rows, const JobSettings& settings) {
    ListChanges changes;
    QueuedLine queuedLine;
    CNekLockGuard tasksGuard(tasksLock);
    {
        CNekLockGuard stopGuard(stopLock);
        for (int row : ValidRowsAscending(rows, tasks.size())) {
            ConvertTask& task = RowLocked(row);
            if (stopIds.count(task.id) != 0) continue;  // its stop has not gone through yet
            const bool startable = task.convertRequested == 0 ? task.probeState == Probed : CanRequeue(task);
            if (!startable) continue;
            const JobPhase before = PhaseOf(task);
            QueueRow(task, row, settings, queuedLine.get(), changes);
            PhaseChangedLocked(task, before);
        }
    }
    changes.controlsLocked = AnyPendingLocked();
    WakeIfWorkLocked();
    return changes;
}

ListChanges JobTable::StopAll() {
    ListChanges changes;
    CNekLockGuard tasksGuard(tasksLock);
    // Only the queued and running jobs matter: the index names them, in row order.
    std::vector<int32_t> queuedIds;
    std::vector<int32_t> runningIds;
    phases_.Ids(JobPhase::Queued).forEach([&queuedIds](int32_t id) { queuedIds.push_back(id); });
    phases_.Ids(JobPhase::Running).forEach([&runningIds](int32_t id) { runningIds.push_back(id); });
    for (int32_t id : queuedIds) {
        const int row = RowOfIdLocked(id);
        if (row < 0) continue;
        ConvertTask& task = RowLocked(row);
        const JobPhase before = PhaseOf(task);
        task.convertState = QueueStopped;
        PhaseChangedLocked(task, before);
        changes.cells.push_back({row, ColStatus, kStatusQueueStopped});
    }
    changes.controlsLocked = AnyPendingLocked();
    if (!runningIds.empty()) {
        // Still under tasksLock: a final notification merged in between would
        // otherwise leave a stale id behind that blocks restarting the job.
        CNekLockGuard stopGuard(stopLock);
        stopIds.insert(runningIds.begin(), runningIds.end());
    }
    return changes;
}

ListChanges JobTable::StopSelected(const std::vector<int>& rows) {
    ListChanges changes;
    CNekLockGuard tasksGuard(tasksLock);
    {
        CNekLockGuard stopGuard(stopLock);
        for (int row : ValidRowsAscending(rows, tasks.size())) {
            ConvertTask& task = RowLocked(row);
            if (task.convertRequested != 1 || stopIds.count(task.id) != 0) continue;
            if (task.convertState == Queued) {
                const JobPhase before = PhaseOf(task);
                task.convertState = QueueStopped;
                PhaseChangedLocked(task, before);
                changes.cells.push_back({row, ColStatus, kStatusQueueStopped});
            } else if (task.convertState == Running) {
                stopIds.insert(task.id);
            }
        }
    }
    changes.controlsLocked = AnyPendingLocked();
    return changes;
}

RowCommandState JobTable::SelectedRowsCommandState(const std::vector<int>& rows) {
    RowCommandState state;
    CNekLockGuard tasksGuard(tasksLock);
    CNekLockGuard stopGuard(stopLock);
    for (int row : ValidRowsAscending(rows, tasks.size())) {
        const ConvertTask& task = tasks[static_cast<size_t>(row)];
        const bool stopPending = stopIds.count(task.id) != 0;
        state.anyRow = true;
        if (task.convertRequested == 0) {
            // Never started: only a file whose probe succeeded can go, and nothing runs to stop.
            if (task.probeState != Probed) state.canStart = false;
            state.canStop = false;
        } else {
            // A job whose stop has not gone through yet would be skipped by the start command.
            if (!CanRequeue(task) || stopPending) state.canStart = false;
            const bool stoppable = task.convertState == Queued || (task.convertState == Running && !stopPending);
            if (!stoppable) state.canStop = false;
        }
    }
    return state;
}

MergeResult JobTable::MergeNotification(const ConvertTask& posted) {
    MergeResult result;
    bool matched = false;
    {
        CNekLockGuard tasksGuard(tasksLock);
        CNekLockGuard stopGuard(stopLock);
        const int row = RowOfIdLocked(posted.id);
        if (row >= 0) {
            matched = true;
            ConvertTask& task = RowLocked(row);
            const JobPhase before = PhaseOf(task);
            const int32_t viewRequested = task.convertRequested;
            const int32_t viewState = task.convertState;
            result.rows.push_back({row, task.progressText.empty()});

            // The posted log holds only what is new: every other field is taken over, the
            // lines are appended to the row's own (bounded) log.
            JobLog log = std::move(task.logLines);
            task = posted;
            task.logLines = std::move(log);
            task.logLines.Append(posted.logLines);
            task.convertRequested = viewRequested;  // only the user's commands decide this

            if (viewRequested == 1) {
                if (IsFinalState(posted.convertState) && viewState == Running) stopIds.erase(posted.id);
                result.changes.cells.push_back({row, ColStatus, MergedStatusText(posted)});
                if (posted.convertState == Failed && !posted.failureReason.empty())
                    result.changes.cells.push_back({row, ColStatusTip, posted.failureReason});
            }
            if (!posted.durationText.empty()) {
                task.probeState = Probed;
                result.changes.cells.push_back({row, ColDuration, posted.durationText});
            } else if (task.probeState == ProbeFailed) {
                result.changes.cells.push_back({row, ColStatus, kStatusFileError});
                if (!task.failureReason.empty()) result.changes.cells.push_back({row, ColStatusTip, task.failureReason});
            }
            PhaseChangedLocked(task, before);
        }
        result.changes.controlsLocked = AnyPendingLocked();
        WakeIfWorkLocked();
    }
    // The row is gone. Only the run's last notification clears its stop request:
    // an earlier one, still on its way when the row was removed, must not cancel
    // the stop before the worker has seen it.
    if (!matched && IsFinalState(posted.convertState)) {
        CNekLockGuard stopGuard(stopLock);
        stopIds.erase(posted.id);
    }
    return result;
}

StepKind JobTable::ClaimNextJob(ConvertTask& claimed, StepKind only) {
    CNekLockGuard tasksGuard(tasksLock);
    return ClaimLocked(claimed, only);
}

StepKind JobTable::WaitForJob(ConvertTask& claimed, const std::atomic<int32_t>& running, StepKind only) {
    CNekLockGuard tasksGuard(tasksLock);
    // Every change that makes a job claimable happens under tasksLock and notifies, and
    // WakeWorkers takes tasksLock too, so nothing slips in between a look and the sleep.
    while (running.load() != 0) {
        const StepKind kind = ClaimLocked(claimed, only);
        if (kind != StepKind::None) return kind;
        workAvailable_.Wait(tasksLock);
    }
    return StepKind::None;
}

void JobTable::WakeWorkers() {
    CNekLockGuard tasksGuard(tasksLock);
    workAvailable_.NotifyAll();
}

StepKind JobTable::ClaimLocked(ConvertTask& claimed, StepKind only) {
    const IdRunSet& probes = phases_.Ids(JobPhase::AwaitingProbe);
    const IdRunSet& queued = phases_.Ids(JobPhase::Queued);
    for (;;) {
        const bool probe = only != StepKind::Convert && !probes.empty();
        const bool convert = only != StepKind::Probe && !queued.empty();
        if (!probe && !convert) return StepKind::None;
        // Rows are in id order, so the smaller id is the row nearer the top.
        const bool takeProbe = probe && (!convert || probes.front() < queued.front());
        const int32_t id = takeProbe ? probes.front() : queued.front();
        const int row = RowOfIdLocked(id);
        if (row < 0) {
            // Cannot happen while every change goes through PhaseChangedLocked; never spin on it.
            phases_.Move(id, takeProbe ? JobPhase::AwaitingProbe : JobPhase::Queued, JobPhase::Other);
            continue;
        }
        ConvertTask& task = RowLocked(row);
        const JobPhase before = PhaseOf(task);
        if (takeProbe) {
            task.probeState = Probing;
        } else {
            task.convertState = Running;
            task.progressText.clear();
        }
        PhaseChangedLocked(task, before);
        claimed = task;
        claimed.logLines.MarkAllSent();  // the table has these lines: notifications carry what follows
        return takeProbe ? StepKind::Probe : StepKind::Convert;
    }
}

bool JobTable::TakeStopRequest(int32_t id) {
    CNekLockGuard stopGuard(stopLock);
    return stopIds.erase(id) != 0;
}

bool JobTable::AnyPending() {
    CNekLockGuard tasksGuard(tasksLock);
    return AnyPendingLocked();
}

bool JobTable::AnyPendingLocked() const {
    const JobCounts counts = phases_.Counts();
    return counts.queued + counts.running > 0;
}

JobCounts JobTable::Counts() {
    CNekLockGuard tasksGuard(tasksLock);
    return phases_.Counts();
}

void JobTable::PhaseChangedLocked(const ConvertTask& task, JobPhase before) {
    if (phases_.Move(task.id, before, PhaseOf(task))) workAdded_ = true;
}

void JobTable::WakeIfWorkLocked() {
    if (!workAdded_) return;
    workAdded_ = false;
    workAvailable_.NotifyAll();
}

std::vector<std::pair<int32_t, std::wstring>> JobTable::InputsOfRows() {
    CNekLockGuard tasksGuard(tasksLock);
    std::vector<std::pair<int32_t, std::wstring>> inputs;
    inputs.reserve(tasks.size());
    for (const ConvertTask& task : tasks) inputs.emplace_back(task.id, task.inputPath);
    return inputs;
}

size_t JobTable::RowCount() {
    CNekLockGuard tasksGuard(tasksLock);
    return tasks.size();
}

ConvertTask JobTable::CopyOf(int row) {
    CNekLockGuard tasksGuard(tasksLock);
    if (row < 0 || static_cast<size_t>(row) >= tasks.size()) return ConvertTask{};
    return tasks[static_cast<size_t>(row)];
}

int JobTable::RowOfId(int32_t id) {
    CNekLockGuard tasksGuard(tasksLock);
    return RowOfIdLocked(id);
}

int JobTable::RowOfIdLocked(int32_t id) const {
    // Ids are handed out in ascending order and rows are only appended or removed,
    // so the rows are sorted by id.
    const std::vector<ConvertTask>& rows = tasks.rows_;
    auto it = std::lower_bound(rows.begin(), rows.end(), id,
                               [](const ConvertTask& task, int32_t wanted) { return task.id < wanted; });
    return it != rows.end() && it->id == id ? static_cast<int>(it - rows.begin()) : -1;
}

}  // namespace brimsel
