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
    const int firstRow = static_cast<int>(tasks.size());
    for (ConvertTask& task : fresh) task.id = ++nextTaskId;
    if (tasks.empty()) {
        tasks.swap(fresh);  // the usual first add of a big folder: no copy at all
    } else {
        tasks.insert(tasks.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    return firstRow;
}

ListChanges JobTable::RemoveRows(const std::vector<int>& rows) {
    ListChanges changes;
    CNekLockGuard tasksGuard(tasksLock);
    const std::vector<int> doomed = ValidRowsAscending(rows, tasks.size());
    std::vector<int32_t> runningIds;
    if (!doomed.empty()) {
        // One compaction pass: the same result as erasing from the highest row down,
        // without moving the tail once per removed row.
        std::vector<bool> remove(tasks.size(), false);
        for (int row : doomed) {
            remove[static_cast<size_t>(row)] = true;
            if (IsRunningConversion(tasks[static_cast<size_t>(row)])) runningIds.push_back(tasks[static_cast<size_t>(row)].id);
        }
        size_t kept = static_cast<size_t>(doomed.front());
        for (size_t i = kept; i < tasks.size(); ++i) {
            if (!remove[i]) tasks[kept++] = std::move(tasks[i]);
        }
        tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(kept), tasks.end());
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
        old.swap(tasks);
        std::vector<int32_t> runningIds;
        for (const ConvertTask& task : old) {
            if (IsRunningConversion(task)) runningIds.push_back(task.id);
        }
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
    QueueRow(tasks[static_cast<size_t>(row)], row, settings, MakeLogLine(kLogQueued), changes);
}

ListChanges JobTable::StartAll(const JobSettings& settings) {
    ListChanges changes;
    QueuedLine queuedLine;
    CNekLockGuard tasksGuard(tasksLock);
    for (size_t i = 0; i < tasks.size(); ++i) {
        ConvertTask& task = tasks[i];
        const int row = static_cast<int>(i);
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
    }
    changes.controlsLocked = AnyPendingLocked();
    return changes;
}

ListChanges JobTable::StartSelected(const std::vector<int>& rows, const JobSettings& settings) {
    ListChanges changes;
    QueuedLine queuedLine;
    CNekLockGuard tasksGuard(tasksLock);
    {
        CNekLockGuard stopGuard(stopLock);
        for (int row : ValidRowsAscending(rows, tasks.size())) {
            ConvertTask& task = tasks[static_cast<size_t>(row)];
            if (stopIds.count(task.id) != 0) continue;  // its stop has not gone through yet
            const bool startable = task.convertRequested == 0 ? task.probeState == Probed : CanRequeue(task);
            if (startable) QueueRow(task, row, settings, queuedLine.get(), changes);
        }
    }
    changes.controlsLocked = AnyPendingLocked();
    return changes;
}

ListChanges JobTable::StopAll() {
    ListChanges changes;
    CNekLockGuard tasksGuard(tasksLock);
    std::vector<int32_t> runningIds;
    for (size_t i = 0; i < tasks.size(); ++i) {
        ConvertTask& task = tasks[i];
        if (task.convertRequested != 1) continue;
        if (task.convertState == Running) {
            runningIds.push_back(task.id);
        } else if (task.convertState == Queued) {
            task.convertState = QueueStopped;
            changes.cells.push_back({static_cast<int>(i), ColStatus, kStatusQueueStopped});
        }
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
            ConvertTask& task = tasks[static_cast<size_t>(row)];
            if (task.convertRequested != 1 || stopIds.count(task.id) != 0) continue;
            if (task.convertState == Queued) {
                task.convertState = QueueStopped;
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
        const int row = FindRowByIdLocked(posted.id);
        if (row >= 0) {
            matched = true;
            ConvertTask& task = tasks[static_cast<size_t>(row)];
            const int32_t viewRequested = task.convertRequested;
            const int32_t viewState = task.convertState;
            result.rows.push_back({row, task.progressText.empty()});

            task = posted;
            task.convertRequested = viewRequested;  // only the user's commands decide this

            if (viewRequested == 1) {
                if (IsFinalState(posted.convertState) && viewState == Running) stopIds.erase(posted.id);
                result.changes.cells.push_back({row, ColStatus, MergedStatusText(posted)});
            }
            if (!posted.durationText.empty()) {
                task.probeState = Probed;
                result.changes.cells.push_back({row, ColDuration, posted.durationText});
            } else if (task.probeState == ProbeFailed) {
                result.changes.cells.push_back({row, ColStatus, kStatusFileError});
            }
        }
        result.changes.controlsLocked = AnyPendingLocked();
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
    const bool probes = only != StepKind::Convert;
    const bool conversions = only != StepKind::Probe;
    for (ConvertTask& task : tasks) {
        if (probes && task.convertRequested == 0 && task.probeState == NotProbed) {
            task.probeState = Probing;
            claimed = task;
            return StepKind::Probe;
        }
        if (conversions && task.convertRequested == 1 && task.convertState == Queued) {
            task.convertState = Running;
            task.progressText.clear();
            claimed = task;
            return StepKind::Convert;
        }
    }
    return StepKind::None;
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
    return std::any_of(tasks.begin(), tasks.end(), [](const ConvertTask& task) {
        return task.convertRequested == 1 && (task.convertState == Queued || task.convertState == Running);
    });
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

int JobTable::FindRowByIdLocked(int32_t id) const {
    // Ids are handed out in ascending order and rows are only appended or
    // removed, so the table is sorted by id and a binary search finds the row.
    size_t low = 0;
    size_t high = tasks.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (tasks[mid].id < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < tasks.size() && tasks[low].id == id) return static_cast<int>(low);
    // A table filled by other means need not be sorted: look at every row.
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace brimsel
