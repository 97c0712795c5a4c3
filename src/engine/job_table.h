#pragma once
// The job table: one ConvertTask per list row, the stop requests, and the
// operations of the list commands. Operations return what the list must show
// instead of touching widgets, so the GUI, the CLI and the tests share them.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/thread.h"
#include "engine/convert_task.h"

namespace brimsel {

enum ListColumn : int { ColNumber = 0, ColFileName = 1, ColStatus = 2, ColDuration = 3, ColDirectory = 4 };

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

class JobTable {
public:
    std::vector<ConvertTask> tasks;  // guarded by tasksLock
    nek_cppbase::CNekThread_Mutex tasksLock;
    std::set<int32_t> stopIds;  // guarded by stopLock
    nek_cppbase::CNekThread_Mutex stopLock;
    int32_t nextTaskId = 0;  // guarded by tasksLock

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

    // Worker side: claims the first job that needs a probe or a conversion; with `only`
    // set, the first job that needs that kind of step.
    StepKind ClaimNextJob(ConvertTask& claimed, StepKind only = StepKind::None);

    // Worker side: takes id out of stopIds; true when it was there.
    bool TakeStopRequest(int32_t id);

    // Locked state of the output controls: anything queued or running.
    bool AnyPending();  // takes tasksLock
    bool AnyPendingLocked() const;  // caller holds tasksLock

    size_t RowCount();  // takes tasksLock
    ConvertTask CopyOf(int row);  // takes tasksLock; fresh record when row is out of range

private:
    // Row of the job with this id, or -1. Caller holds tasksLock.
    int FindRowByIdLocked(int32_t id) const;
};

}  // namespace brimsel
