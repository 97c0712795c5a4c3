/*
 * Tracks one batch of conversion jobs over repeated observations of the job table, and turns it
 * into counts, a media-weighted fraction and a time estimate. Observe takes tasksLock and starts a
 * batch when queued or running ids appear. It joins each new id through JoinLocked, which reads
 * that job's duration once, and moves members that left those sets into the ended sums. The per-id
 * vectors seconds_ and ended_ let a restarted job take back its earlier end. The status and the
 * estimate are computed from running sums outside the lock.
 */
#include "engine/batch_progress.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "engine/job_phase_index.h"

namespace brimsel {

// Read without converting the text: a start reads it for every job of the batch.
double MediaSecondsOf(const std::wstring& durationText) {
    // Three digit groups are required, for hours, minutes and seconds; an empty group makes the
    // text malformed.
    double parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        const size_t first = i;
        while (i < durationText.size() && durationText[i] >= L'0' && durationText[i] <= L'9')
            parts[part] = parts[part] * 10 + (durationText[i++] - L'0');
        if (i == first) return 0.0;
        // Only the first two groups must be followed by ':'; a missing or different separator
        // returns 0.
        if (part < 2 && (i >= durationText.size() || durationText[i++] != L':')) return 0.0;
    }
    double fraction = 0, scale = 1;
    // Each digit of an optional fraction is scaled by a further tenth, so "00:01:02.5" gives 60 +
    // 2 + 0.5 = 62.5.
    if (i < durationText.size() && durationText[i] == L'.') {
        for (++i; i < durationText.size() && durationText[i] >= L'0' && durationText[i] <= L'9'; ++i)
            fraction += (durationText[i] - L'0') * (scale /= 10);
    }
    // Any trailing character, even a space, rejects the whole text.
    if (i != durationText.size()) return 0.0;
    return parts[0] * 3600 + parts[1] * 60 + parts[2] + fraction;
}

double ProgressFractionOf(const std::wstring& progressText) {
    // The text must end in '%', and the number before it must parse completely and be finite.
    if (progressText.empty() || progressText.back() != L'%') return 0.0;
    wchar_t* end = nullptr;
    const std::wstring number = progressText.substr(0, progressText.size() - 1);
    const double percent = std::wcstod(number.c_str(), &end);
    // wcstod must consume the whole number, so "12.3x%" is rejected, and so is "%" alone.
    if (end == number.c_str() || *end != L'\0' || !std::isfinite(percent)) return 0.0;
    // "12.3%" gives 0.123; "105%" is clamped to 1.0 and a negative value to 0.
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

// Clears membership, the per-id records and every sum; it is called both when a batch starts and
// when it finishes.
void BatchProgress::Reset() {
    pending_.clear();
    seconds_.clear();
    ended_.clear();
    total_ = done_ = failed_ = 0;
    pendingSeconds_ = endedSeconds_ = endedProcessed_ = 0;
}

// The row scan only moves forward from rowHint, so joining a whole set walks the rows once;
// callers reset the hint to 0 before each set.
void BatchProgress::JoinLocked(JobTable& table, int32_t id, size_t& rowHint) {
    const JobRows& rows = table.tasks;
    while (rowHint < rows.size() && rows[rowHint].id < id) ++rowHint;
    // An id whose row is not found joins with 0 media seconds.
    const double seconds =
        rowHint < rows.size() && rows[rowHint].id == id ? MediaSecondsOf(rows[rowHint].durationText) : 0.0;
    const size_t slot = static_cast<size_t>(id);
    if (slot >= seconds_.size()) {
        // Grown by doubling up to the largest member, not to the table's newest id: a batch of
        // the first rows of a long list then touches little memory, and memory first touched
        // costs a page fault per page, under tasksLock, on the UI thread.
        const size_t size = std::max(slot + 1, seconds_.size() * 2);
        // For example, with 8 slots and id 20 the size becomes max(21, 16) = 21.
        seconds_.resize(size, 0.0);
        ended_.resize(size);
    }
    Ended& again = ended_[slot];
    // ended_ holds a set flag only for a member that ended earlier in this batch; such a job is
    // already in total_, so only its end is undone.
    if (again.ended) {
        // Started again within the batch: its earlier end no longer counts.
        (again.succeeded ? done_ : failed_) -= 1;
        endedSeconds_ -= again.seconds;
        endedProcessed_ -= again.processed;
        again = Ended{};
    } else {
        ++total_;
    }
    // pendingSeconds_ gains exactly seconds_[slot], which is what leaving later subtracts.
    pending_.insert(id);
    seconds_[slot] = seconds;
    pendingSeconds_ += seconds;
}

// One look at the table: join new ids, settle those that left, and sum the progress of running
// jobs, all under the lock.
BatchStep BatchProgress::Observe(JobTable& table, Clock::time_point now) {
    BatchStep step;
    double runningProcessed = 0;
    bool anyPending = false;
    {
        nek_cppbase::CNekLockGuard lock(table.tasksLock);
        const IdRunSet& queued = table.PhaseIdsLocked(JobPhase::Queued);
        const IdRunSet& running = table.PhaseIdsLocked(JobPhase::Running);
        anyPending = !queued.empty() || !running.empty();
        // A batch starts only from idle; jobs queued while one is active join it instead.
        if (!active_ && anyPending) {
            Reset();
            active_ = true;
            start_ = now;
            step.started = true;
        }
        if (active_) {
            size_t rowHint = 0;
            const auto join = [&](int32_t id) {
                // The pending_ check means only ids new since the last observation read their
                // rows.
                if (!pending_.contains(id)) JoinLocked(table, id, rowHint);
            };
            queued.forEach(join);
            // The running ids are searched from the first row again, so the hint starts over.
            rowHint = 0;
            running.forEach(join);
            // Now every queued or running job is a member; any further member has left the
            // queue and the workers: it ended, or its row was removed.
            std::vector<int32_t> left;
            // pending_ already holds every queued and running id, so only a count above both sets
            // together can mean that a member left.
            if (pending_.size() > queued.size() + running.size()) {
                pending_.forEach([&](int32_t id) {
                    if (!queued.contains(id) && !running.contains(id)) left.push_back(id);
                });
            }
            // Leavers are settled after the walk over pending_ so that the set is not erased from
            // while it is being iterated.
            for (int32_t id : left) {
                const double seconds = seconds_[static_cast<size_t>(id)];
                pending_.erase(id);
                pendingSeconds_ -= seconds;
                const int row = table.RowOfIdLocked(id);
                if (row < 0) {
                    --total_;  // removed while waiting or converting: no longer part of the batch
                    continue;
                }
                const ConvertTask& t = table.tasks[static_cast<size_t>(row)];
                Ended e;
                e.ended = true;
                // Every state other than Succeeded, including QueueStopped, counts as failed.
                e.succeeded = t.convertState == Succeeded;
                e.seconds = seconds;
                // A failed job is credited with the share it reached: 100 s at "40%" adds 40
                // processed seconds, while a success adds its whole duration.
                e.processed = e.succeeded ? seconds : seconds * ProgressFractionOf(t.progressText);
                (e.succeeded ? done_ : failed_) += 1;
                endedSeconds_ += e.seconds;
                endedProcessed_ += e.processed;
                // Kept so that a restart within the batch can subtract exactly this contribution.
                ended_[static_cast<size_t>(id)] = e;
            }
            // Progress of running jobs is read afresh on every observation and never stored, since
            // it changes on every tick.
            running.forEach([&](int32_t id) {
                const int row = table.RowOfIdLocked(id);
                if (row < 0) return;
                const ConvertTask& t = table.tasks[static_cast<size_t>(row)];
                runningProcessed += seconds_[static_cast<size_t>(id)] * ProgressFractionOf(t.progressText);
            });
        }
    }
    if (!active_) return step;

    BatchStatus& s = step.status;
    s.total = total_;
    s.done = done_;
    s.failed = failed_;
    const double mediaTotal = pendingSeconds_ + endedSeconds_;
    // Pending media minus what the running jobs have converted, floored at 0.
    const double remaining = std::max(0.0, pendingSeconds_ - runningProcessed);
    const double processed = endedProcessed_ + runningProcessed;
    // A failed job's unconverted media will not be converted: it counts as reached.
    s.fraction = mediaTotal > 0 ? (mediaTotal - remaining) / mediaTotal
                                : (total_ > 0 ? static_cast<double>(done_ + failed_) / total_ : 0.0);
    s.fraction = std::clamp(s.fraction, 0.0, 1.0);

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The rate is processed media seconds per elapsed second; the guards also keep it from
    // dividing by zero.
    if (elapsed >= std::chrono::duration<double>(kMinData).count() && processed > 0) {
        // For example, 30 s processed in 10 s gives a rate of 3, so 70 s remaining gives
        // ceil(23.3) = 24.
        s.remainingSeconds = static_cast<int64_t>(std::ceil(remaining / (processed / elapsed)));
    }

    // With endWhenIdle_ false the batch never finishes here and stays active while the queue is
    // empty.
    if (!anyPending && endWhenIdle_) {
        step.finished = true;
        s.remainingSeconds = 0;
        active_ = false;
        // The final counts were already copied into step.status, so resetting now loses nothing.
        Reset();
    } else {
        s.active = true;
    }
    return step;
}

std::wstring FormatRemaining(int64_t seconds) {
    // A negative count shows as "00:00:00".
    seconds = std::max<int64_t>(seconds, 0);
    wchar_t text[48];
    // Hours are not wrapped at 24: 90000 s gives "25:00:00".
    std::swprintf(text, sizeof text / sizeof text[0], L"%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::wstring FormatBatchStatus(const BatchStatus& status) {
    std::wstring text = L"完成 " + std::to_wstring(status.done) + L"/" + std::to_wstring(status.total) + L" · 失败 " +
                        std::to_wstring(status.failed);
    // The remaining-time part appears only once an estimate exists.
    if (status.remainingSeconds) text += L" · 剩余约 " + FormatRemaining(*status.remainingSeconds);
    return text;
}

}  // namespace brimsel
