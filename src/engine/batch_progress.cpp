#include "engine/batch_progress.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "base/text.h"
#include "engine/output_parser.h"

namespace brimsel {

double MediaSecondsOf(const std::wstring& durationText) {
    const int64_t ms = ClockTimeMilliseconds(nek_cppbase::WideToAnsi(durationText));
    return ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0;
}

double ProgressFractionOf(const std::wstring& progressText) {
    if (progressText.empty() || progressText.back() != L'%') return 0.0;
    wchar_t* end = nullptr;
    const std::wstring number = progressText.substr(0, progressText.size() - 1);
    const double percent = std::wcstod(number.c_str(), &end);
    if (end == number.c_str() || *end != L'\0' || !std::isfinite(percent)) return 0.0;
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

BatchStep BatchProgress::Observe(JobTable& table, Clock::time_point now) {
    BatchStep step;
    bool anyPending = false;
    {
        nek_cppbase::CNekLockGuard lock(table.tasksLock);
        std::map<int32_t, bool> present;
        for (const ConvertTask& t : table.tasks) {
            if (t.convertRequested != 1) continue;
            const bool pending = t.convertState == Queued || t.convertState == Running;
            auto found = members_.find(t.id);
            if (found == members_.end()) {
                // Only jobs waiting for their turn join; a job that ended before the batch is not part of it.
                if (!pending) continue;
                found = members_.emplace(t.id, Member{}).first;
            }
            Member& m = found->second;
            m.state = t.convertState;
            m.seconds = MediaSecondsOf(t.durationText);
            m.fraction = t.convertState == Succeeded ? 1.0 : ProgressFractionOf(t.progressText);
            present[t.id] = true;
            anyPending = anyPending || pending;
        }
        // A row removed while its job was still waiting leaves the batch; one that had ended still counts.
        for (auto it = members_.begin(); it != members_.end();) {
            const bool ended = it->second.state != Queued && it->second.state != Running;
            if (!present.count(it->first) && !ended) {
                it = members_.erase(it);
            } else {
                ++it;
            }
        }
    }

    if (!active_ && anyPending) {
        active_ = true;
        start_ = now;
        step.started = true;
    }
    if (!active_) return step;

    BatchStatus& s = step.status;
    double mediaTotal = 0, processed = 0, remaining = 0;
    int finishedJobs = 0;
    for (const auto& [id, m] : members_) {
        ++s.total;
        mediaTotal += m.seconds;
        switch (m.state) {
            case Succeeded: ++s.done; ++finishedJobs; processed += m.seconds; break;
            case Failed:
            case QueueStopped: ++s.failed; ++finishedJobs; processed += m.seconds * m.fraction; break;
            case Running: processed += m.seconds * m.fraction; remaining += m.seconds * (1 - m.fraction); break;
            default: remaining += m.seconds; break;
        }
    }
    // A failed job's unconverted media will not be converted: it counts as reached.
    const double reached = mediaTotal - remaining;
    s.fraction = mediaTotal > 0 ? reached / mediaTotal
                                : (s.total > 0 ? static_cast<double>(finishedJobs) / s.total : 0.0);
    s.fraction = std::clamp(s.fraction, 0.0, 1.0);

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed >= std::chrono::duration<double>(kMinData).count() && processed > 0) {
        const double mediaPerSecond = processed / elapsed;
        s.remainingSeconds = static_cast<int64_t>(std::ceil(remaining / mediaPerSecond));
    }

    if (!anyPending && endWhenIdle_) {
        step.finished = true;
        s.active = false;
        s.remainingSeconds = 0;
        active_ = false;
        members_.clear();
    } else {
        s.active = true;
    }
    return step;
}

std::wstring FormatRemaining(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    wchar_t text[48];
    std::swprintf(text, sizeof text / sizeof text[0], L"%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::wstring FormatBatchStatus(const BatchStatus& status) {
    std::wstring text = L"完成 " + std::to_wstring(status.done) + L"/" + std::to_wstring(status.total) + L" · 失败 " +
                        std::to_wstring(status.failed);
    if (status.remainingSeconds) text += L" · 剩余约 " + FormatRemaining(*status.remainingSeconds);
    return text;
}

}  // namespace brimsel
