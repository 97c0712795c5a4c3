#pragma once
// The job table: one ConvertTask per list row, the stop requests, and the
// operations of the list commands. Operations return what the list must show
// instead of touching widgets, so the GUI, the CLI and the tests share them.
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/thread.h"
#include "engine/convert_task.h"
#include "engine/job_phase_index.h"
#include "engine/output_registry.h"

namespace brimsel {

enum ListColumn : int { ColNumber = 0, ColFileName = 1, ColStatus = 2, ColDuration = 3, ColDirectory = 4 };
// Not a column of its own: the tooltip of the status cell (why a job failed). It follows its
// status cell in a change list; writing the status alone clears it.
constexpr int ColStatusTip = 5;

struct CellUpdate {
    int row = 0;
    int column = 0;
    std::wstring text;
    bool operator==(const CellUpdate&) const = default;
};

// What a command or a notification changed on the list.
struct ListChanges {
    std::vector<CellUpdate> cells;
    bool showWaitingMessage = false;  // "正在分析媒体文件的信息中，请稍候！"
    bool controlsLocked = false;      // command line, output dir and browse button locked
};

// The values a start command copies into the jobs it queues.
struct JobSettings {
    std::wstring commandTemplate;
    std::wstring outputDir;
    std::wstring outputExt;
};

// One row that a notification was merged into.
struct MergedRow {
    int row = 0;
    bool progressWasEmpty = false;  // the row's progressText before the merge (log window: rewrite vs append)
};

struct MergeResult {
    ListChanges changes;
    std::vector<MergedRow> rows;  // empty when the job's row is gone
};

enum class StepKind { None, Probe, Convert };

// What the row menu may offer for a set of selected rows.
struct RowCommandState {
    bool anyRow = false;    // at least one of the rows exists
    bool canStart = true;   // every row can be started
    bool canStop = true;    // every row can be stopped
};

extern const wchar_t* const kWaitingMessage;  // "正在分析媒体文件的信息中，请稍候！"

class JobTable;

// The rows of the table, in list order. Readable by whoever holds tasksLock; only the
// table itself writes them, so that its phase index always matches the rows.
class JobRows {
public:
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ConvertTask& operator[](size_t row) const { return rows_[row]; }
    const ConvertTask& back() const { return rows_.back(); }
    std::vector<ConvertTask>::const_iterator begin() const { return rows_.begin(); }
    std::vector<ConvertTask>::const_iterator end() const { return rows_.end(); }
    operator const std::vector<ConvertTask>&() const { return rows_; }

private:
    friend class JobTable;
    std::vector<ConvertTask> rows_;
};

class JobTable {
public:
    JobRows tasks;  // guarded by tasksLock; sorted by id, since ids ascend as rows are appended
    nek_cppbase::CNekThread_Mutex tasksLock;
    std::set<int32_t> stopIds;  // guarded by stopLock
    nek_cppbase::CNekThread_Mutex stopLock;
    int32_t nextTaskId = 0;  // guarded by tasksLock
    // Output files being written or written in this run; its own lock, never held with tasksLock.
    OutputRegistry outputs;

    // Appends one new job per path (in order) and returns the index of the first new row.
    int AddJobs(const std::vector<std::wstring>& paths);
    // Erases the given rows; running jobs among them get a stop request. Returns the lock state.
    // Out-of-range and repeated indexes are ignored; the view renumbers its own rows.
    ListChanges RemoveRows(const std::vector<int>& rows);
    ListChanges Clear();

    // Every operation below returns the lock state of the output controls, also
    // when it changed nothing, so the view can apply it unconditionally.
    ListChanges StartAll(const JobSettings& settings);
    ListChanges StartSelected(const std::vector<int>& rows, const JobSettings& settings);
    ListChanges StopAll();
    ListChanges StopSelected(const std::vector<int>& rows);

    // Queues the job of one row with the given values and records its status cell.
    // Caller holds tasksLock and has checked that the job may be queued.
    void QueueJobLocked(int row, const JobSettings& settings, ListChanges& changes);

    // Whether every given row can be started and whether every one can be stopped.
    // Takes tasksLock, then stopLock; rows that do not exist are ignored.
    RowCommandState SelectedRowsCommandState(const std::vector<int>& rows);

    // Merges a worker's copy into the row with the same job id (UI thread).
    MergeResult MergeNotification(const ConvertTask& posted);

    // Worker side: claims the job of the topmost row that needs a probe or a conversion
    // (only: that kind alone; None: either). Returns None when there is none.
    StepKind ClaimNextJob(ConvertTask& claimed, StepKind only = StepKind::None);
    // Worker side: the same, but sleeps while there is nothing to claim. Returns None only
    // once running is 0; whoever clears it calls WakeWorkers.
    StepKind WaitForJob(ConvertTask& claimed, const std::atomic<int32_t>& running, StepKind only = StepKind::None);
    // Wakes every worker sleeping in WaitForJob so that it looks at its running flag.
    void WakeWorkers();

    // Worker side: takes id out of stopIds; true when it was there.
    bool TakeStopRequest(int32_t id);

    // Locked state of the output controls: anything queued or running.
    bool AnyPending();  // takes tasksLock
    bool AnyPendingLocked() const;  // caller holds tasksLock

    // How many jobs wait for a probe, probe, are queued and run.
    JobCounts Counts();  // takes tasksLock
    JobCounts CountsLocked() const { return phases_.Counts(); }
    // The jobs of one phase by id, ascending. Caller holds tasksLock.
    const IdRunSet& PhaseIdsLocked(JobPhase phase) const { return phases_.Ids(phase); }

    size_t RowCount();  // takes tasksLock
    // Job id and input file of every row; takes tasksLock.
    std::vector<std::pair<int32_t, std::wstring>> InputsOfRows();
    ConvertTask CopyOf(int row);  // takes tasksLock; fresh record when row is out of range

    // Row of the job with this id, or -1; a binary search, never a walk of the rows.
    int RowOfId(int32_t id);  // takes tasksLock
    int RowOfIdLocked(int32_t id) const;  // caller holds tasksLock

    // Changes one row's record in place (its id stays); for callers that set rows up
    // directly, such as tests and benchmarks. Takes tasksLock.
    template <typename Edit>
    void EditRow(int row, Edit&& edit) {
        nek_cppbase::CNekLockGuard tasksGuard(tasksLock);
        if (row < 0 || static_cast<size_t>(row) >= tasks.rows_.size()) return;
        ConvertTask& task = tasks.rows_[static_cast<size_t>(row)];
        const int32_t id = task.id;
        const JobPhase before = PhaseOf(task);
        edit(task);
        task.id = id;
        PhaseChangedLocked(task, before);
        WakeIfWorkLocked();
    }

private:
    // Every change of a job's state fields ends here, so that the phase index follows the rows.
    void PhaseChangedLocked(const ConvertTask& task, JobPhase before);
    // Wakes sleeping workers when the operation under way made a job claimable.
    void WakeIfWorkLocked();
    StepKind ClaimLocked(ConvertTask& claimed, StepKind only);
    ConvertTask& RowLocked(int row) { return tasks.rows_[static_cast<size_t>(row)]; }

    JobPhaseIndex phases_;  // guarded by tasksLock
    bool workAdded_ = false;  // guarded by tasksLock
    nek_cppbase::CNekThread_Condition workAvailable_;  // waited on with tasksLock
};

}  // namespace brimsel
