#pragma once
// Which jobs wait for a probe, are probing, are queued or run, by id: what a claim, a
// merge and the control lock need, kept up to date as jobs change state instead of
// being found by walking the rows.
#include <cstddef>
#include <cstdint>

#include "engine/convert_task.h"
#include "engine/id_run_set.h"

namespace brimsel {

enum class JobPhase { Other, AwaitingProbe, Probing, Queued, Running };

// The phase of a job follows from its three state fields alone.
JobPhase PhaseOf(const ConvertTask& task);

struct JobCounts {
    size_t awaitingProbe = 0;
    size_t probing = 0;
    size_t queued = 0;
    size_t running = 0;
    bool operator==(const JobCounts&) const = default;
};

class JobPhaseIndex {
public:
    // Moves job id from one phase to another; true when it has just become claimable.
    bool Move(int32_t id, JobPhase from, JobPhase to);
    // Jobs first..last, all fresh (awaiting their probe) and above every id known so far.
    void AddFresh(int32_t first, int32_t last);
    void Clear();

    const IdRunSet& Ids(JobPhase phase) const { return sets_[static_cast<size_t>(phase)]; }
    JobCounts Counts() const;

private:
    IdRunSet& Set(JobPhase phase) { return sets_[static_cast<size_t>(phase)]; }

    IdRunSet sets_[5];  // by JobPhase; Other is never filled
};

}  // namespace brimsel
