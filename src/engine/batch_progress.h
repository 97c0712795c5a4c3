#pragma once
// How far the whole batch is: counts, share of the media done and the time left,
// estimated from media seconds converted per wall-clock second across all workers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/id_run_set.h"
#include "engine/job_table.h"

namespace brimsel {

struct BatchStatus {
    bool active = false;  // jobs of the batch are queued or running
    int total = 0;        // jobs of the batch
    int done = 0;         // succeeded
    int failed = 0;       // failed or stopped
    double fraction = 0;  // 0..1 of the batch's media (of its jobs when no duration is known)
    std::optional<int64_t> remainingSeconds;  // once a few seconds of data are in
};

// One observation of the table.
struct BatchStep {
    BatchStatus status;
    bool started = false;   // a batch began with this observation
    bool finished = false;  // the batch ended with this observation; status holds its final counts
};

// A batch begins when jobs are queued while none were and ends when none of its jobs is
// queued or running any more; jobs queued meanwhile join it. Observed from one thread.
// An observation reads the table's queued and running sets, not its rows: a job's texts are
// read when it joins, while it runs and when it ends, so a tick stays cheap at 100,000 rows.
class BatchProgress {
public:
    using Clock = std::chrono::steady_clock;
    // With endWhenIdle false the batch lasts until the object goes (a command-line run, where
    // files are queued one by one as their probes come in and the queue may briefly run dry).
    explicit BatchProgress(bool endWhenIdle = true) : endWhenIdle_(endWhenIdle) {}

    // Less data than this gives no estimate: the first seconds of a batch say little.
    static constexpr std::chrono::seconds kMinData{3};

    BatchStep Observe(JobTable& table, Clock::time_point now);  // takes tasksLock
    bool Active() const { return active_; }

private:
    // What a job that ended added to the batch, kept in case it is started again.
    struct Ended {
        bool ended = false;
        bool succeeded = false;
        double seconds = 0;
        double processed = 0;
    };
    // rowHint: a row at or before the job's row (ids ascend with the rows).
    void JoinLocked(JobTable& table, int32_t id, size_t& rowHint);
    void Reset();

    bool endWhenIdle_ = true;
    bool active_ = false;
    Clock::time_point start_{};
    IdRunSet pending_;                               // members queued or running when last seen
    // By job id (ids are small and dense): a map per job would cost more than the table's own start.
    std::vector<double> seconds_;                    // media duration of each pending member
    std::vector<Ended> ended_;                       // members that ended
    int total_ = 0, done_ = 0, failed_ = 0;
    double pendingSeconds_ = 0;                      // media of the pending members
    double endedSeconds_ = 0, endedProcessed_ = 0;   // media of the ended ones, and how much was converted
};

// Media seconds of "hh:mm:ss.ff"; 0 when malformed. Fraction of "12.3%"; 0 when malformed.
double MediaSecondsOf(const std::wstring& durationText);
double ProgressFractionOf(const std::wstring& progressText);

// "完成 N/M · 失败 K · 剩余约 HH:MM:SS", without the last part while there is no estimate.
std::wstring FormatBatchStatus(const BatchStatus& status);
// "HH:MM:SS"; hours grow past two digits rather than wrap.
std::wstring FormatRemaining(int64_t seconds);

}  // namespace brimsel
