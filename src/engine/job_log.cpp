/*
 * Keeps the head lines until 1000 lines or 4 MiB, then a ring of the newest lines bounded by
 * 10,000 lines and 16 MiB. One marker line counts what fell out between them. TakeNew copies only
 * what was not yet handed on and marks it sent. The receiver's Append replays that copy, so both
 * logs end up alike.
 */
#include "engine/job_log.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "base/date_time.h"
#include "base/text.h"

namespace brimsel {
namespace {

// Cuts before a UTF-8 continuation byte never, so the line stays valid text.
void CutLine(std::string& line) {
    static const std::string ellipsis = "\xE2\x80\xA6";  // …
    if (line.size() <= kLogLineBytes) return;
    // With the 64 KiB limit the cut starts at 65533, leaving room for the three-byte ellipsis, and
    // moves back over continuation bytes. A 70,000-byte line thus ends up at most 65,536 bytes.
    size_t cut = kLogLineBytes - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += ellipsis;
}

const std::string& MarkerUnit() {
    static const std::string unit = nek_cppbase::WideToAnsi(L"行");
    return unit;
}

}  // namespace

JobLog::JobLog(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) push_back(line);
}

JobLog::JobLog(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) push_back(line);
}

void JobLog::push_back(std::string line) {
    CutLine(line);
    // The head is checked only before a line is added, so its last line may take it past 4 MiB.
    // Once full, it takes no more lines until clear.
    if (!HeadFull()) {
        headBytes_ += line.size();
        head_.push_back(std::move(line));
        return;
    }
    PushTail(std::move(line));
}

void JobLog::PushTail(std::string line) {
    tailBytes_ += line.size();
    // A free slot exists after byte limits have dropped lines without shrinking the ring.
    if (tailCount_ < ring_.size()) {
        ring_[(ringStart_ + tailCount_) % ring_.size()] = std::move(line);
    } else if (ring_.size() < kLogTailLines) {
        // Grow the ring with its lines in order, so that the new slot is the last one.
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ringStart_), ring_.end());
        ringStart_ = 0;
        ring_.push_back(std::move(line));
    } else {
        DropOldestTail();
        ring_[(ringStart_ + tailCount_) % ring_.size()] = std::move(line);
    }
    ++tailCount_;
    ++tailUnsent_;
    while (tailCount_ > 1 && tailBytes_ > kLogTailBytes) DropOldestTail();
}

void JobLog::DropOldestTail() {
    std::string& oldest = ring_[ringStart_];
    tailBytes_ -= oldest.size();
    // Swapping with an empty string releases the dropped line's memory instead of leaving its
    // capacity in the ring.
    std::string().swap(oldest);
    ringStart_ = (ringStart_ + 1) % ring_.size();
    // The unsent lines are the newest: when the oldest one is unsent, every one is.
    if (tailUnsent_ == tailCount_) {
        --tailUnsent_;
        ++omittedUnsent_;
    }
    --tailCount_;
    AddOmitted(1);
}

void JobLog::AddOmitted(uint64_t count) {
    if (count == 0) return;
    if (markerPrefix_.empty()) {
        // The time stamp is taken at the first omission and kept until the log is cleared.
        markerPrefix_ = "提示: " + nek_cppbase::FormatLocalTime(std::time(nullptr), "YYYY-MM-DD hh:mm:ss") +
                        nek_cppbase::WideToAnsi(L" 日志过长，此处省略了");
    }
    omitted_ += count;
    // Once per dropped line while an encoder floods its output: kept to two appends.
    marker_.assign(markerPrefix_);
    marker_ += std::to_string(omitted_);
    marker_ += MarkerUnit();
}

JobLog::JobLog(JobLog&& other) noexcept { *this = std::move(other); }

JobLog& JobLog::operator=(JobLog&& other) noexcept {
    if (this == &other) return *this;
    head_ = std::move(other.head_);
    headBytes_ = std::exchange(other.headBytes_, 0);
    ring_ = std::move(other.ring_);
    ringStart_ = std::exchange(other.ringStart_, 0);
    tailCount_ = std::exchange(other.tailCount_, 0);
    tailBytes_ = std::exchange(other.tailBytes_, 0);
    omitted_ = std::exchange(other.omitted_, 0);
    marker_ = std::move(other.marker_);
    markerPrefix_ = std::move(other.markerPrefix_);
    headSent_ = std::exchange(other.headSent_, 0);
    tailUnsent_ = std::exchange(other.tailUnsent_, 0);
    omittedUnsent_ = std::exchange(other.omittedUnsent_, 0);
    // Moved-from vectors and strings are only valid but unspecified, so they are cleared to leave
    // an empty log.
    other.head_.clear();
    other.ring_.clear();
    other.marker_.clear();
    other.markerPrefix_.clear();
    return *this;
}

void JobLog::ClearTail() {
    ring_.clear();
    ringStart_ = 0;
    tailCount_ = 0;
    tailBytes_ = 0;
    tailUnsent_ = 0;
}

void JobLog::clear() { *this = JobLog(); }

const std::string& JobLog::operator[](size_t index) const {
    if (index < head_.size()) return head_[index];
    index -= head_.size();
    // With 1000 head lines, 5 omitted and 3 tail lines, size is 1004; index 1000 is the marker and
    // 1001 the oldest tail line.
    if (omitted_ > 0) {
        if (index == 0) return marker_;
        --index;
    }
    return TailAt(index);
}

std::vector<std::string> JobLog::ToVector() const {
    std::vector<std::string> lines;
    lines.reserve(size());
    for (const std::string& line : *this) lines.push_back(line);
    return lines;
}

JobLog JobLog::TakeNew() {
    JobLog fresh;
    fresh.head_.assign(head_.begin() + static_cast<std::ptrdiff_t>(std::min(headSent_, head_.size())), head_.end());
    for (const std::string& line : fresh.head_) fresh.headBytes_ += line.size();
    fresh.AddOmitted(omittedUnsent_);
    fresh.ring_.reserve(tailUnsent_);
    // Only the newest tailUnsent_ lines are copied, into a ring starting at 0, and omittedUnsent_
    // becomes the copy's gap.
    for (size_t i = tailCount_ - tailUnsent_; i < tailCount_; ++i) {
        fresh.ring_.push_back(TailAt(i));
        fresh.tailBytes_ += fresh.ring_.back().size();
    }
    fresh.tailCount_ = fresh.ring_.size();
    MarkAllSent();
    return fresh;
}

void JobLog::MarkAllSent() {
    headSent_ = head_.size();
    tailUnsent_ = 0;
    omittedUnsent_ = 0;
}

void JobLog::Append(const JobLog& fresh) {
    for (const std::string& line : fresh.head_) push_back(line);
    if (fresh.omitted_ > 0) {
        // The sender dropped lines that never came here; its tail, which follows, is wholly
        // newer than ours, so everything we hold after the first lines is left out too.
        AddOmitted(tailCount_ + fresh.omitted_);
        ClearTail();
    }
    for (size_t i = 0; i < fresh.tailCount_; ++i) push_back(fresh.TailAt(i));
}

bool operator==(const JobLog& a, const JobLog& b) {
    // Lines are compared as shown, marker included, so logs whose markers carry different time
    // stamps are unequal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const JobLog& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace brimsel
