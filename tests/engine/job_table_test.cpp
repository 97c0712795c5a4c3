/*
 * Unit tests for the job table, run on one thread except the last. They drive the user commands
 * (add, remove, clear, start all or selected, stop all or selected), the worker-side claims and
 * stop requests, and the merging of posted job copies, then check the row records, the
 * stop-request set and the ListChanges each call returns. The helpers below use EditRow to put
 * rows straight into the states that commands and workers would leave, so no test needs a real
 * worker. Fields such as tasks and stopIds are read without tasksLock, because only the final
 * threaded test has other threads touching the table.
 */
#include "engine/job_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"

namespace brimsel {

// gtest calls a PrintTo overload to show CellUpdate values when an expectation on cell lists
// fails. The wide cell text is converted with WideToAnsi first, so the text can go to the narrow
// stream.
void PrintTo(const CellUpdate& cell, std::ostream* os) {
    *os << "(row " << cell.row << ", column " << cell.column << ", \"" << nek_cppbase::WideToAnsi(cell.text) << "\")";
}

namespace {

// The three settings differ in template, output directory and extension, so a test can tell which
// start command a row last took its settings from. Settings C has no placeholders at all.
const JobSettings kSettingsA{L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" a.<OutFileExt>", L"/out/a", L"mp3"};
const JobSettings kSettingsB{L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" b.<OutFileExt>", L"/out/b", L"mkv"};
const JobSettings kSettingsC{L"ffmpeg -y -i x", L"/out/c", L"wav"};

// Gives distinct paths in order: Paths(3) yields stem0.wav, stem1.wav and stem2.wav. Row i of a
// fresh table filled from Paths(n) therefore has input stem plus i, as the removal test checks for
// f4.
std::vector<std::wstring> Paths(int count, const std::wstring& stem = L"/media/f") {
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; ++i) paths.push_back(stem + std::to_wstring(i) + L".wav");
    return paths;
}

// Sets a row as the commands and workers would have left it.
void SetRow(JobTable& table, int row, int32_t requested, int32_t probe, int32_t state) {
    // Only a Probed row gets a duration, as a successful probe would leave it. The value
    // 00:00:05.00 reappears in expected duration cells of later merges.
    table.EditRow(row, [&](ConvertTask& task) {
        task.convertRequested = requested;
        task.probeState = probe;
        task.convertState = state;
        if (probe == Probed) task.durationText = L"00:00:05.00";
    });
}

// A table of `count` probed rows that nobody has started yet.
void AddProbedRows(JobTable& table, int count) {
    // AddJobs returns the index of the first row it added (0, then 3 in the first test). So this
    // loop touches only the new rows even when the table already holds some.
    const int first = table.AddJobs(Paths(count));
    for (int i = 0; i < count; ++i) SetRow(table, first + i, 0, Probed, 0);
}

// The expected update for the status column of one row.
CellUpdate Status(int row, const wchar_t* text) { return {row, ColStatus, text}; }

// A notification that carries a duration always rewrites that column too; most
// checks are about the status column alone.
std::vector<CellUpdate> StatusCells(const ListChanges& changes) {
    // Keeps the status-column updates in their original order and drops the duration updates that
    // a merge also emits.
    std::vector<CellUpdate> status;
    for (const CellUpdate& cell : changes.cells) {
        if (cell.column == ColStatus) status.push_back(cell);
    }
    return status;
}

// True only for a log of exactly one line that starts with the notice prefix and ends with
// kLogQueued in narrow form, which is the log a start command gives a queued job. An empty log
// fails through the size check. The length test makes sure the line is more than the suffix alone.
bool IsFreshQueueLog(const std::vector<std::string>& log) {
    const std::string suffix = nek_cppbase::WideToAnsi(kLogQueued);
    const std::string& line = log.empty() ? std::string() : log.front();
    return log.size() == 1 && line.rfind("提示: ", 0) == 0 && line.size() > suffix.size() &&
           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Claims the next job as a worker would and checks which row it was.
ConvertTask Claim(JobTable& table, StepKind expected) {
    // Without a kind argument ClaimNextJob may return either kind. EXPECT rather than ASSERT lets
    // a test go on with whatever record came back.
    ConvertTask job;
    EXPECT_EQ(table.ClaimNextJob(job), expected);
    return job;
}

// Ids start at 1 and count up over the table's whole life. Removing row 3 (id 4) and adding again
// gives id 5, not 4, and a Clear does not reset the counter, so the next two rows get 6 and 7.
TEST(JobTableRows, NewJobsGetFreshRecordsAndIdsThatAreNeverReused) {
    JobTable table;
    EXPECT_EQ(table.AddJobs(Paths(3)), 0);
    EXPECT_EQ(table.AddJobs({L"/media/x.mp4"}), 3);
    ASSERT_EQ(table.RowCount(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.tasks[static_cast<size_t>(i)].id, i + 1);

    const ConvertTask added = table.CopyOf(3);
    EXPECT_EQ(added.inputPath, L"/media/x.mp4");
    EXPECT_EQ(added.convertRequested, 0);
    EXPECT_EQ(added.probeState, NotProbed);
    EXPECT_EQ(added.convertState, 0);
    EXPECT_TRUE(added.commandTemplate.empty() && added.outputDir.empty() && added.outputExt.empty());
    EXPECT_TRUE(added.durationText.empty() && added.progressText.empty() && added.logLines.empty());
    EXPECT_EQ(table.CopyOf(4).id, -1);  // out of range: a fresh record

    table.RemoveRows({3});
    EXPECT_EQ(table.AddJobs({L"/media/y.mp4"}), 3);
    EXPECT_EQ(table.tasks[3].id, 5);

    // Nothing was queued or running, so a Clear leaves the controls unlocked.
    EXPECT_FALSE(table.Clear().controlsLocked);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(table.AddJobs(Paths(2)), 0);
    EXPECT_EQ(table.tasks[0].id, 6);
    EXPECT_EQ(table.tasks[1].id, 7);
}

// The selection {3, 1, 3, 7, -1} removes just rows 1 and 3 (ids 2 and 4) and keeps ids 1, 3 and 5
// in order.
TEST(JobTableRows, RemovingRowsTwoAndFourOfFiveKeepsTheOthersInOrder) {
    JobTable table;
    table.AddJobs(Paths(5));
    // Unsorted, repeated and out-of-range indexes are tolerated.
    table.RemoveRows({3, 1, 3, 7, -1});
    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.tasks[0].id, 1);
    EXPECT_EQ(table.tasks[1].id, 3);
    EXPECT_EQ(table.tasks[2].id, 5);
    EXPECT_EQ(table.tasks[2].inputPath, L"/media/f4.wav");
}

// Rows 0 to 3 have ids 1 to 4. The test expects only a running row that goes away to get a stop
// request: removing rows 1 to 3 adds id 3, and the Clear then adds id 1. After the Clear the
// controls unlock even though the stop requests are still pending, because no row is left.
TEST(JobTableRows, RemovingOrClearingRunningJobsRequestsTheirStop) {
    JobTable table;
    AddProbedRows(table, 5);
    SetRow(table, 0, 1, Probed, Running);
    SetRow(table, 1, 1, Probed, Queued);
    SetRow(table, 2, 1, Probed, Running);
    SetRow(table, 3, 1, Probed, Succeeded);

    ListChanges changes = table.RemoveRows({1, 2, 3});
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{3}));  // only the running one
    EXPECT_TRUE(changes.controlsLocked);                // row 0 still runs
    ASSERT_EQ(table.RowCount(), 2u);

    changes = table.Clear();
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{1, 3}));
    EXPECT_FALSE(changes.controlsLocked);
}

// The test runs once with a row that is not probed and once with a row being probed. Start all
// queues rows 0 to 2, halts at row 3 and asks for the waiting message. It never reaches row 4,
// whose settings stay empty.
TEST(JobTableStart, StartAllStopsAtTheFirstFileStillBeingProbed) {
    for (int32_t waiting : {NotProbed, Probing}) {
        SCOPED_TRACE(waiting);
        JobTable table;
        AddProbedRows(table, 5);
        SetRow(table, 3, 0, waiting, 0);

        const ListChanges changes = table.StartAll(kSettingsA);
        EXPECT_TRUE(changes.showWaitingMessage);
        EXPECT_TRUE(changes.controlsLocked);
        EXPECT_EQ(changes.cells, (std::vector<CellUpdate>{Status(0, kStatusQueued), Status(1, kStatusQueued),
                                                          Status(2, kStatusQueued)}));
        for (int row = 0; row < 3; ++row) {
            const ConvertTask& task = table.tasks[static_cast<size_t>(row)];
            EXPECT_EQ(task.convertRequested, 1);
            EXPECT_EQ(task.convertState, Queued);
            EXPECT_EQ(task.commandTemplate, kSettingsA.commandTemplate);
            EXPECT_TRUE(IsFreshQueueLog(task.logLines));
        }
        EXPECT_EQ(table.tasks[3].convertRequested, 0);
        EXPECT_EQ(table.tasks[3].probeState, waiting);
        // The row below is not even visited.
        EXPECT_EQ(table.tasks[4].convertRequested, 0);
        EXPECT_TRUE(table.tasks[4].commandTemplate.empty());
    }
}

// A second Start all finds nothing startable: it returns no cells, shows no message and leaves the
// queue log alone. It still reports the controls locked, since three jobs are queued.
TEST(JobTableStart, StartAllTwiceQueuesNothingTheSecondTime) {
    JobTable table;
    AddProbedRows(table, 3);
    EXPECT_EQ(table.StartAll(kSettingsA).cells.size(), 3u);
    const std::vector<std::string> logBefore = table.tasks[0].logLines;

    const ListChanges again = table.StartAll(kSettingsA);
    EXPECT_TRUE(again.cells.empty());
    EXPECT_FALSE(again.showWaitingMessage);
    EXPECT_TRUE(again.controlsLocked);
    EXPECT_EQ(table.tasks[0].logLines, logBefore);
}

// Which jobs each start command queues, by the state the row is in.
struct StartCase {
    const char* name;
    int32_t requested;
    int32_t probe;
    int32_t state;
    bool queued;
};

const StartCase kStartCases[] = {
    {"probed, never started", 0, Probed, 0, true},
    {"probe failed", 0, ProbeFailed, Failed, false},
    {"queued", 1, Probed, Queued, false},
    {"running", 1, Probed, Running, false},
    {"succeeded", 1, Probed, Succeeded, false},
    {"failed", 1, Probed, Failed, true},
    {"stopped in the queue", 1, Probed, QueueStopped, true},
};

// Each case runs with both commands. The row gets two old log lines first, so the test can see
// whether the start replaced the log with a fresh queue notice. Per pendingBefore, the controls
// stay locked when the start queued the job or when the job was already queued or running.
TEST(JobTableStart, BothStartCommandsQueueOnlyStartableJobsWithAFreshLog) {
    for (const StartCase& c : kStartCases) {
        for (bool all : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (all ? " / start all" : " / start selected"));
            JobTable table;
            AddProbedRows(table, 1);
            SetRow(table, 0, c.requested, c.probe, c.state);
            table.EditRow(0, [](ConvertTask& t) { t.logLines = {"old line 1", "old line 2"}; });

            const ListChanges changes = all ? table.StartAll(kSettingsA) : table.StartSelected({0}, kSettingsA);
            const ConvertTask& task = table.tasks[0];
            if (c.queued) {
                EXPECT_EQ(changes.cells, (std::vector<CellUpdate>{Status(0, kStatusQueued)}));
                EXPECT_EQ(task.convertRequested, 1);
                EXPECT_EQ(task.convertState, Queued);
                EXPECT_TRUE(IsFreshQueueLog(task.logLines));
            } else {
                EXPECT_TRUE(changes.cells.empty());
                EXPECT_EQ(task.convertRequested, c.requested);
                EXPECT_EQ(task.convertState, c.state);
                EXPECT_EQ(task.logLines.size(), 2u);
            }
            const bool pendingBefore = c.requested == 1 && (c.state == Queued || c.state == Running);
            EXPECT_EQ(changes.controlsLocked, c.queued || pendingBefore);
            EXPECT_FALSE(changes.showWaitingMessage);
        }
    }
}

// Row 0 is still probing, and row 1 (id 2) failed while its stop request is still pending. Start
// selected skips both without the waiting message that Start all would show. Its cells come out in
// row order, 2 then 3, whatever order the selection lists the rows in, and the out-of-range 9 is
// ignored.
TEST(JobTableStart, StartSelectedSkipsUnprobedRowsSilentlyAndJobsWithAPendingStop) {
    JobTable table;
    AddProbedRows(table, 4);
    SetRow(table, 0, 0, Probing, 0);
    SetRow(table, 1, 1, Probed, Failed);  // its worker has not yet seen the stop
    table.stopIds.insert(table.tasks[1].id);

    const ListChanges changes = table.StartSelected({3, 0, 1, 2, 9}, kSettingsA);
    EXPECT_FALSE(changes.showWaitingMessage);
    EXPECT_EQ(changes.cells, (std::vector<CellUpdate>{Status(2, kStatusQueued), Status(3, kStatusQueued)}));
    EXPECT_EQ(table.tasks[1].convertState, Failed);

    // Nothing selected: nothing changes, but the lock state still tells the truth.
    const ListChanges none = table.StartSelected({}, kSettingsB);
    // An empty selection changes no row, but rows 2 and 3 are still queued, so the controls are
    // still reported locked.
    EXPECT_TRUE(none.cells.empty());
    EXPECT_TRUE(none.controlsLocked);
    EXPECT_EQ(table.tasks[2].commandTemplate, kSettingsA.commandTemplate);
}

// Rows 0 and 1 are started with A, and row 0 is claimed, so it is running. The later Start all
// with B is expected to write B's settings to every row it visits: the running row, the queued
// row, the newly queued row and even the failed-probe row, which it does not request. A Start
// selected with C only touches its own row.
TEST(JobTableStart, QueuedJobsTakeTheTemplateOfALaterStartAllButNotOfAStartSelected) {
    JobTable table;
    AddProbedRows(table, 4);
    SetRow(table, 3, 0, ProbeFailed, Failed);
    table.StartSelected({0, 1}, kSettingsA);
    Claim(table, StepKind::Convert);  // row 0 now runs with A

    table.StartAll(kSettingsB);
    for (int row : {0, 1, 2, 3}) {
        SCOPED_TRACE(row);
        const ConvertTask& task = table.tasks[static_cast<size_t>(row)];
        EXPECT_EQ(task.commandTemplate, kSettingsB.commandTemplate);
        EXPECT_EQ(task.outputDir, kSettingsB.outputDir);
        EXPECT_EQ(task.outputExt, kSettingsB.outputExt);
    }
    EXPECT_EQ(table.tasks[3].convertRequested, 0);  // a failed probe is never started

    AddProbedRows(table, 1);
    table.StartSelected({4}, kSettingsC);
    EXPECT_EQ(table.tasks[1].commandTemplate, kSettingsB.commandTemplate);
    EXPECT_EQ(table.tasks[4].commandTemplate, kSettingsC.commandTemplate);
    EXPECT_EQ(table.tasks[4].outputDir, kSettingsC.outputDir);
}

// Rows 0, 2 and 4 (ids 1, 3, 5) are queued, rows 1 and 3 (ids 2, 4) are running, and row 5 is
// done. Stop all takes the queued jobs out with a QueueStopped cell each and only files stop
// requests for the running ones.
TEST(JobTableStop, StopAllTakesQueuedJobsOutAndAsksRunningOnesToStop) {
    JobTable table;
    AddProbedRows(table, 6);
    for (int row : {0, 2, 4}) SetRow(table, row, 1, Probed, Queued);
    for (int row : {1, 3}) SetRow(table, row, 1, Probed, Running);
    SetRow(table, 5, 1, Probed, Succeeded);

    const ListChanges changes = table.StopAll();
    EXPECT_EQ(changes.cells, (std::vector<CellUpdate>{Status(0, kStatusQueueStopped), Status(2, kStatusQueueStopped),
                                                      Status(4, kStatusQueueStopped)}));
    EXPECT_TRUE(changes.controlsLocked);  // the two runs have not ended yet
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{2, 4}));
    for (int row : {0, 2, 4}) EXPECT_EQ(table.tasks[static_cast<size_t>(row)].convertState, QueueStopped);
    EXPECT_EQ(table.tasks[5].convertState, Succeeded);

    // The workers end both runs as failures.
    for (int row : {1, 3}) {
        // A copy of the row as its worker would hold it, ending as a failure after the stop.
        ConvertTask posted = table.tasks[static_cast<size_t>(row)];
        posted.convertState = Failed;
        const MergeResult merged = table.MergeNotification(posted);
        EXPECT_EQ(StatusCells(merged.changes), (std::vector<CellUpdate>{Status(row, kStatusFailed)}));
        // After row 1's result, row 3 still runs and keeps the controls locked. After row 3's
        // result nothing is pending. Each final result also clears that job's stop request.
        EXPECT_EQ(merged.changes.controlsLocked, row == 1);
    }
    EXPECT_TRUE(table.stopIds.empty());
}

// With nothing running, Stop all needs no stop requests and unlocks the controls at once.
TEST(JobTableStop, StopAllWithOnlyQueuedJobsUnlocksTheControlsAtOnce) {
    JobTable table;
    AddProbedRows(table, 2);
    EXPECT_TRUE(table.StartAll(kSettingsA).controlsLocked);
    const ListChanges changes = table.StopAll();
    EXPECT_FALSE(changes.controlsLocked);
    EXPECT_TRUE(table.stopIds.empty());
    EXPECT_FALSE(table.AnyPending());
}

// Row 1 has id 2, so a stop request for it shows up as stopIds holding 2. Only a queued row
// changes cells, and only a running row gets a stop request.
TEST(JobTableStop, StopSelectedActsOnlyOnQueuedAndRunningJobs) {
    struct Case {
        const char* name;
        int32_t requested;
        int32_t state;
        bool stoppedInQueue;
        bool stopRequested;
    };
    const Case cases[] = {
        {"never started", 0, 0, false, false}, {"queued", 1, Queued, true, false},
        {"running", 1, Running, false, true},  {"succeeded", 1, Succeeded, false, false},
        {"failed", 1, Failed, false, false},   {"stopped in the queue", 1, QueueStopped, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable table;
        AddProbedRows(table, 2);
        SetRow(table, 1, c.requested, Probed, c.state);
        const ListChanges changes = table.StopSelected({1});
        EXPECT_EQ(table.tasks[1].convertState, c.stoppedInQueue ? QueueStopped : c.state);
        EXPECT_EQ(changes.cells, c.stoppedInQueue ? std::vector<CellUpdate>{Status(1, kStatusQueueStopped)}
                                                  : std::vector<CellUpdate>{});
        EXPECT_EQ(table.stopIds.count(2), c.stopRequested ? 1u : 0u);
    }
}

// A job stopped in the queue can be started again. The new start replaces its log and its settings
// with B's.
TEST(JobTableStop, StartSelectedRequeuesAJobStoppedInTheQueue) {
    JobTable table;
    AddProbedRows(table, 1);
    table.StartAll(kSettingsA);
    table.StopSelected({0});
    table.EditRow(0, [](ConvertTask& t) { t.logLines.push_back("a line from before"); });
    const ListChanges changes = table.StartSelected({0}, kSettingsB);
    EXPECT_EQ(changes.cells, (std::vector<CellUpdate>{Status(0, kStatusQueued)}));
    EXPECT_EQ(table.tasks[0].convertState, Queued);
    EXPECT_EQ(table.tasks[0].commandTemplate, kSettingsB.commandTemplate);
    EXPECT_TRUE(IsFreshQueueLog(table.tasks[0].logLines));
}

// The enabled state expected for the row menu's start and stop items, for one row state, with or
// without a pending stop request.
struct MenuCase {
    const char* name;
    int32_t requested;
    int32_t probe;
    int32_t state;
    bool stopPending;
    bool canStart;
    bool canStop;
};

const MenuCase kMenuCases[] = {
    {"added, not probed yet", 0, NotProbed, 0, false, false, false},
    {"being probed", 0, Probing, 0, false, false, false},
    {"probed, never started", 0, Probed, 0, false, true, false},
    {"probe failed", 0, ProbeFailed, 0, false, false, false},
    {"queued", 1, Probed, Queued, false, false, true},
    {"running", 1, Probed, Running, false, false, true},
    {"running, stop requested", 1, Probed, Running, true, false, false},
    {"succeeded", 1, Probed, Succeeded, false, false, false},
    {"failed", 1, Probed, Failed, false, true, false},
    {"stopped in the queue", 1, Probed, QueueStopped, false, true, false},
    {"failed, its stop not yet gone through", 1, Probed, Failed, true, false, false},
};

// The expected menu state is checked against what the commands actually do. Start runs on a
// separate table so that the stop check below sees the row unchanged.
TEST(JobTableRowMenu, EachStateOffersExactlyWhatTheRowCommandsWouldDo) {
    for (const MenuCase& c : kMenuCases) {
        SCOPED_TRACE(c.name);
        JobTable table;
        AddProbedRows(table, 1);
        SetRow(table, 0, c.requested, c.probe, c.state);
        if (c.stopPending) table.stopIds.insert(table.tasks[0].id);

        const RowCommandState state = table.SelectedRowsCommandState({0});
        EXPECT_TRUE(state.anyRow);
        EXPECT_EQ(state.canStart, c.canStart);
        EXPECT_EQ(state.canStop, c.canStop);

        // An enabled item must change something, a disabled one would have changed nothing.
        JobTable started;
        AddProbedRows(started, 1);
        SetRow(started, 0, c.requested, c.probe, c.state);
        if (c.stopPending) started.stopIds.insert(started.tasks[0].id);
        EXPECT_EQ(!started.StartSelected({0}, kSettingsA).cells.empty(), c.canStart);

        // Stop counts as having done something if it changed a cell or added a stop request.
        const size_t stopsBefore = table.stopIds.size();
        const ListChanges stopped = table.StopSelected({0});
        EXPECT_EQ(!stopped.cells.empty() || table.stopIds.size() != stopsBefore, c.canStop);
    }
}

// With several rows selected, an item is offered only if every selected row allows it. One row
// that allows neither, or a pending stop on a running row, turns the item off for the whole
// selection.
TEST(JobTableRowMenu, SeveralRowsOfferACommandOnlyWhenEveryRowAllowsIt) {
    struct Case {
        const char* name;
        std::vector<int> states;  // index into kMenuCases per row
        bool canStart;
        bool canStop;
    };
    // Indexes into kMenuCases.
    constexpr int kProbing = 1, kProbed = 2, kQueued = 4, kRunning = 5, kRunningStopping = 6, kSucceeded = 7,
                  kFailed = 8, kQueueStopped = 9;
    const Case cases[] = {
        {"succeeded and stopped in the queue", {kSucceeded, kQueueStopped}, false, false},
        {"failed and stopped in the queue", {kFailed, kQueueStopped}, true, false},
        {"probed and still probing", {kProbed, kProbing}, false, false},
        {"queued and running", {kQueued, kRunning}, false, true},
        {"queued and running with a stop requested", {kQueued, kRunningStopping}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTable table;
        AddProbedRows(table, static_cast<int>(c.states.size()) + 1);
        std::vector<int> rows;
        for (size_t i = 0; i < c.states.size(); ++i) {
            const MenuCase& m = kMenuCases[c.states[i]];
            const int row = static_cast<int>(i) + 1;  // row 0 stays unselected
            SetRow(table, row, m.requested, m.probe, m.state);
            if (m.stopPending) table.stopIds.insert(table.tasks[static_cast<size_t>(row)].id);
            rows.push_back(row);
        }
        // Order, repeats and rows past the end do not matter.
        rows.push_back(rows.front());
        rows.push_back(99);
        std::reverse(rows.begin(), rows.end());
        const RowCommandState state = table.SelectedRowsCommandState(rows);
        EXPECT_TRUE(state.anyRow);
        EXPECT_EQ(state.canStart, c.canStart);
        EXPECT_EQ(state.canStop, c.canStop);
    }

    // An empty selection, or one with only rows outside the table, reports no row at all.
    JobTable table;
    AddProbedRows(table, 2);
    const RowCommandState none = table.SelectedRowsCommandState({});
    EXPECT_FALSE(none.anyRow);
    const RowCommandState gone = table.SelectedRowsCommandState({5, -1});
    EXPECT_FALSE(gone.anyRow);
}

// Row 0 is done, row 1 (id 2) is queued, row 2 (id 3) is not probed and row 3 (id 4) is queued.
// Claims go from the top: first the conversion of id 2, then the probe of id 3, then id 4, then
// nothing. A claimed conversion is set to Running and its old progress text is cleared, both in
// the returned copy and in the row.
TEST(JobTableClaim, TakesTheFirstRowNeedingAnyWorkFromTheTop) {
    JobTable table;
    AddProbedRows(table, 4);
    SetRow(table, 0, 1, Probed, Succeeded);
    SetRow(table, 1, 1, Probed, Queued);
    SetRow(table, 2, 0, NotProbed, 0);
    SetRow(table, 3, 1, Probed, Queued);
    table.EditRow(1, [](ConvertTask& t) { t.progressText = L"55.0%"; });

    const ConvertTask first = Claim(table, StepKind::Convert);
    EXPECT_EQ(first.id, 2);
    EXPECT_EQ(first.convertState, Running);
    EXPECT_TRUE(first.progressText.empty());
    EXPECT_EQ(table.tasks[1].convertState, Running);
    EXPECT_TRUE(table.tasks[1].progressText.empty());

    const ConvertTask second = Claim(table, StepKind::Probe);
    EXPECT_EQ(second.id, 3);
    EXPECT_EQ(table.tasks[2].probeState, Probing);

    EXPECT_EQ(Claim(table, StepKind::Convert).id, 4);
    Claim(table, StepKind::None);
}

// With a kind given, a claim skips rows of the other kind. The probe claims take ids 2 and 4, even
// though the queued id 1 sits above them. After the first conversion claim the counts hold no
// unprobed row, two probes in hand, one queued row (id 3) and one running row (id 1).
TEST(JobTableClaim, AClaimOfOneKindTakesTheTopmostRowOfThatKind) {
    JobTable table;
    AddProbedRows(table, 5);
    SetRow(table, 0, 1, Probed, Queued);
    SetRow(table, 1, 0, NotProbed, 0);
    SetRow(table, 2, 1, Probed, Queued);
    SetRow(table, 3, 0, NotProbed, 0);

    ConvertTask job;
    EXPECT_EQ(table.ClaimNextJob(job, StepKind::Probe), StepKind::Probe);
    EXPECT_EQ(job.id, 2);
    EXPECT_EQ(table.ClaimNextJob(job, StepKind::Probe), StepKind::Probe);
    EXPECT_EQ(job.id, 4);
    EXPECT_EQ(table.ClaimNextJob(job, StepKind::Probe), StepKind::None);
    EXPECT_EQ(table.ClaimNextJob(job, StepKind::Convert), StepKind::Convert);
    EXPECT_EQ(job.id, 1);
    const JobCounts counts = table.Counts();
    EXPECT_EQ(counts, (JobCounts{0, 2, 1, 1}));
    EXPECT_EQ(table.ClaimNextJob(job), StepKind::Convert);
    EXPECT_EQ(job.id, 3);
    EXPECT_EQ(table.ClaimNextJob(job, StepKind::Convert), StepKind::None);
}

// A stop request is handed out once. The second take finds it gone and returns false.
TEST(JobTableClaim, TakeStopRequestRemovesTheIdOnce) {
    JobTable table;
    table.stopIds = {4, 7};
    EXPECT_TRUE(table.TakeStopRequest(7));
    EXPECT_FALSE(table.TakeStopRequest(7));
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{4}));
}

// A successful probe changes only the duration cell. A failed probe shows the file-error status,
// copies the log and leaves nothing pending. Start all later skips that failed row for good.
TEST(JobTableMerge, ProbeResultsWriteOnlyTheDurationOrTheFileError) {
    JobTable table;
    table.AddJobs(Paths(2));

    ConvertTask good = Claim(table, StepKind::Probe);
    good.probeState = Probed;
    good.durationText = L"00:03:25.12";
    MergeResult merged = table.MergeNotification(good);
    EXPECT_EQ(merged.changes.cells, (std::vector<CellUpdate>{{0, ColDuration, L"00:03:25.12"}}));
    EXPECT_EQ(table.tasks[0].probeState, Probed);

    ConvertTask bad = Claim(table, StepKind::Probe);
    bad.probeState = ProbeFailed;
    bad.convertState = Failed;
    bad.logLines = {"line"};
    merged = table.MergeNotification(bad);
    EXPECT_EQ(merged.changes.cells, (std::vector<CellUpdate>{Status(1, kStatusFileError)}));
    EXPECT_EQ(table.tasks[1].logLines, bad.logLines);
    EXPECT_FALSE(merged.changes.controlsLocked);

    // The file with the error is never started; the other one is.
    const ListChanges start = table.StartAll(kSettingsA);
    EXPECT_EQ(start.cells, (std::vector<CellUpdate>{Status(0, kStatusQueued)}));
    EXPECT_EQ(table.tasks[1].convertRequested, 0);
}

// The job's stop request is added by hand to stand for one the worker has not yet seen. The first
// notice shows Started. Its convertRequested of 0 does not overwrite the row's 1, because the
// merge never takes that field from a notice.
TEST(JobTableMerge, AConversionShowsStartedThenPercentagesThenItsResult) {
    for (int32_t result : {Succeeded, Failed}) {
        SCOPED_TRACE(result);
        JobTable table;
        AddProbedRows(table, 2);
        table.StartAll(kSettingsA);
        ConvertTask job = Claim(table, StepKind::Convert);
        table.stopIds.insert(job.id);  // a stop the worker has not seen yet

        job.logLines.push_back("started");
        job.convertRequested = 0;  // never taken from a notification
        MergeResult merged = table.MergeNotification(job);
        EXPECT_EQ(StatusCells(merged.changes), (std::vector<CellUpdate>{Status(0, kStatusStarted)}));
        ASSERT_EQ(merged.rows.size(), 1u);
        EXPECT_EQ(merged.rows[0].row, 0);
        EXPECT_TRUE(merged.rows[0].progressWasEmpty);
        EXPECT_EQ(table.tasks[0].convertRequested, 1);
        EXPECT_EQ(table.tasks[0].logLines, job.logLines);

        // progressWasEmpty describes the row before this merge. It is still true here because the
        // row had only Started, and it is false on the next notice. The status cell comes before
        // the duration cell.
        job.durationText = L"00:00:20.00";  // the run's own output replaces the probed one
        job.progressText = L"0.8%";
        merged = table.MergeNotification(job);
        EXPECT_EQ(merged.changes.cells,
                  (std::vector<CellUpdate>{Status(0, L"0.8%"), {0, ColDuration, L"00:00:20.00"}}));
        EXPECT_TRUE(merged.rows[0].progressWasEmpty);
        EXPECT_EQ(table.stopIds.count(job.id), 1u);  // a progress notice keeps the stop pending

        job.progressText = L"12.3%";
        merged = table.MergeNotification(job);
        EXPECT_FALSE(merged.rows[0].progressWasEmpty);
        EXPECT_TRUE(merged.changes.controlsLocked);

        // The final result removes the pending stop request. The controls stay locked only because
        // row 1 is still queued, until the Stop all below.
        job.convertState = result;
        merged = table.MergeNotification(job);
        EXPECT_EQ(StatusCells(merged.changes),
                  (std::vector<CellUpdate>{Status(0, result == Succeeded ? kStatusSucceeded : kStatusFailed)}));
        EXPECT_TRUE(table.stopIds.empty());
        EXPECT_TRUE(merged.changes.controlsLocked);  // row 1 is still queued

        table.StopAll();
        EXPECT_FALSE(table.AnyPending());
    }
}

// Both rows have the same path, so a notice has to be matched to its row by id. The lower row's
// progress and log must not reach the first row, which keeps its empty progress and its fresh
// queue log.
TEST(JobTableMerge, TwoRowsOfTheSameFileAreIndependentJobs) {
    JobTable table;
    table.AddJobs({L"/media/same.wav", L"/media/same.wav"});
    for (int row : {0, 1}) SetRow(table, row, 0, Probed, 0);
    table.StartAll(kSettingsA);
    EXPECT_EQ(Claim(table, StepKind::Convert).id, 1);
    ConvertTask second = Claim(table, StepKind::Convert);
    ASSERT_EQ(second.id, 2);

    // A notice for the lower row touches that row only, not the first one with its path.
    second.progressText = L"40.0%";
    second.logLines.push_back("second job only");
    const MergeResult merged = table.MergeNotification(second);
    ASSERT_EQ(merged.rows.size(), 1u);
    EXPECT_EQ(merged.rows[0].row, 1);
    EXPECT_EQ(merged.changes.cells,
              (std::vector<CellUpdate>{Status(1, L"40.0%"), {1, ColDuration, L"00:00:05.00"}}));
    EXPECT_EQ(table.tasks[1].logLines, second.logLines);

    EXPECT_EQ(table.tasks[0].id, 1);
    EXPECT_TRUE(table.tasks[0].progressText.empty());
    EXPECT_TRUE(IsFreshQueueLog(table.tasks[0].logLines));
}

// Removing the running row 0 (id 1) files a stop request for it. A progress notice that was
// already in flight matches no row and must leave that request for the worker to take. Only the
// job's final result clears it, and no remaining row's log is touched.
TEST(JobTableMerge, NotificationsForARemovedRowChangeNoRowAndTheLastClearsItsStop) {
    JobTable table;
    AddProbedRows(table, 3);
    table.StartAll(kSettingsA);
    ConvertTask job = Claim(table, StepKind::Convert);
    table.RemoveRows({0});
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{1}));
    const std::vector<ConvertTask> before = table.tasks;

    // Still on its way when the row went: must not cancel the stop before the worker sees it.
    job.progressText = L"10.0%";
    MergeResult merged = table.MergeNotification(job);
    EXPECT_TRUE(merged.rows.empty());
    EXPECT_TRUE(merged.changes.cells.empty());
    EXPECT_EQ(table.stopIds, (std::set<int32_t>{1}));

    job.convertState = Failed;
    merged = table.MergeNotification(job);
    EXPECT_TRUE(merged.rows.empty());
    EXPECT_TRUE(table.stopIds.empty());
    EXPECT_TRUE(merged.changes.controlsLocked);  // the other two are still queued
    ASSERT_EQ(table.tasks.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(table.tasks[i].logLines, before[i].logLines);
}

// Workers claim while the main thread adds, removes, starts and merges. Every job
// must be probed exactly once and converted exactly once, and no stop may linger.
TEST(JobTableThreads, EveryJobIsClaimedOnceWhileRowsComeAndGo) {
    // Workers post their finished copies to posted, and only this thread merges them, as the
    // user-interface thread would. The claim maps count how many times each id was claimed, by
    // kind.
    JobTable table;
    std::mutex postedLock;
    std::vector<ConvertTask> posted;
    std::mutex claimsLock;
    std::map<int32_t, int> probeClaims;
    std::map<int32_t, int> convertClaims;
    std::atomic<bool> done{false};

    auto work = [&] {
        // This worker polls ClaimNextJob and sleeps briefly when nothing is claimable, instead of
        // blocking in WaitForJob. It stops once done is set.
        while (!done.load()) {
            ConvertTask job;
            const StepKind kind = table.ClaimNextJob(job);
            if (kind == StepKind::None) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(claimsLock);
                ++(kind == StepKind::Probe ? probeClaims : convertClaims)[job.id];
            }
            if (kind == StepKind::Probe) {
                job.probeState = Probed;
                job.durationText = L"00:00:01.00";
            } else {
                job.progressText = L"100%";
                job.convertState = Succeeded;
            }
            std::lock_guard<std::mutex> guard(postedLock);
            posted.push_back(std::move(job));
        }
    };
    // The posted batch is swapped out under postedLock and merged after the lock is released, so
    // workers can go on posting while this thread merges.
    auto drain = [&] {
        std::vector<ConvertTask> batch;
        {
            std::lock_guard<std::mutex> guard(postedLock);
            batch.swap(posted);
        }
        for (const ConvertTask& p : batch) table.MergeNotification(p);
    };
    auto allSucceeded = [&] {
        // Workers claim concurrently and change rows as they do, so reading the rows here needs
        // the table lock.
        nek_cppbase::CNekLockGuard guard(table.tasksLock);
        for (const ConvertTask& task : table.tasks) {
            if (task.convertRequested != 1 || task.convertState != Succeeded) return false;
        }
        return true;
    };

    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);

    std::set<int32_t> removedIds;
    // Forty rounds of 25 rows add 1000 jobs. Every third round (14 of the 40) removes the first
    // row and the middle row, and the middle index is at least 12, so 28 distinct ids are removed.
    // That gives 972 rows plus 28 removed ids equals 1000, as checked below.
    for (int round = 0; round < 40; ++round) {
        table.AddJobs(Paths(25));
        drain();
        if (round % 3 == 0) {
            const int middle = static_cast<int>(table.RowCount() / 2);
            removedIds.insert(table.CopyOf(0).id);
            removedIds.insert(table.CopyOf(middle).id);
            table.RemoveRows({0, middle});
        }
        table.StartAll(kSettingsA);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!allSucceeded() && std::chrono::steady_clock::now() < deadline) {
        drain();
        // Start all halts at the first row still waiting for its probe, so rows below it are
        // queued only by a later call once the probe results are merged.
        table.StartAll(kSettingsA);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The workers end only after every row has succeeded. The last drain merges whatever they
    // posted after the loop's final drain.
    done = true;
    for (std::thread& worker : workers) worker.join();
    drain();

    ASSERT_TRUE(allSucceeded());
    EXPECT_EQ(table.RowCount() + removedIds.size(), 1000u);
    // Removed running jobs got stop requests that these workers never take. Their final notices
    // must have cleared them anyway.
    EXPECT_TRUE(table.stopIds.empty());
    for (const auto& [id, count] : probeClaims) EXPECT_EQ(count, 1) << "probe of job " << id;
    for (const auto& [id, count] : convertClaims) EXPECT_EQ(count, 1) << "conversion of job " << id;
    for (const ConvertTask& task : table.tasks) {
        EXPECT_EQ(probeClaims.count(task.id), 1u) << task.id;
        EXPECT_EQ(convertClaims.count(task.id), 1u) << task.id;
    }
    // Claimed ids may belong to removed rows, so they are only checked to lie between 1 and the
    // table's id counter.
    for (const auto& [id, count] : convertClaims) EXPECT_TRUE(id >= 1 && id <= table.nextTaskId);
}

}  // namespace
}  // namespace brimsel
