/*
 * Derives a job's phase from its state fields and files each job id in the one IdRunSet of its
 * phase; Other is never stored.
 */
#include "engine/job_phase_index.h"

namespace brimsel {

JobPhase PhaseOf(const ConvertTask& task) {
    // Until conversion is requested, only the probe state counts.
    if (task.convertRequested == 0) {
        if (task.probeState == NotProbed) return JobPhase::AwaitingProbe;
        if (task.probeState == Probing) return JobPhase::Probing;
        return JobPhase::Other;
    }
    if (task.convertState == Queued) return JobPhase::Queued;
    if (task.convertState == Running) return JobPhase::Running;
    return JobPhase::Other;
}

bool JobPhaseIndex::Move(int32_t id, JobPhase from, JobPhase to) {
    if (from == to) return false;
    if (from != JobPhase::Other) Set(from).erase(id);
    if (to == JobPhase::Other) return false;
    Set(to).insert(id);
    return to == JobPhase::AwaitingProbe || to == JobPhase::Queued;
}

// The ids lie above all known ones, so insertRange extends or adds a single run without walking
// the range.
void JobPhaseIndex::AddFresh(int32_t first, int32_t last) { Set(JobPhase::AwaitingProbe).insertRange(first, last); }

void JobPhaseIndex::Clear() {
    for (IdRunSet& set : sets_) set.clear();
}

JobCounts JobPhaseIndex::Counts() const {
    return {Ids(JobPhase::AwaitingProbe).size(), Ids(JobPhase::Probing).size(), Ids(JobPhase::Queued).size(),
            Ids(JobPhase::Running).size()};
}

}  // namespace brimsel
