#pragma once
// The log of one job: bounded (its first lines and its most recent lines, with one line
// saying how many were left out between them), and able to hand on only what is new.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace brimsel {

constexpr size_t kLogHeadLines = 1000;
constexpr size_t kLogTailLines = 10000;
// Byte bounds, so that a few huge lines cannot take what 11,000 ordinary ones would not.
constexpr size_t kLogHeadBytes = 4u << 20;
constexpr size_t kLogTailBytes = 16u << 20;
constexpr size_t kLogLineBytes = 64u << 10;

class JobLog {
public:
    using value_type = std::string;
    using size_type = size_t;
    using reference = const std::string&;
    using const_reference = const std::string&;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;
        const_iterator() = default;
        const_iterator(const JobLog* log, size_t index) : log_(log), index_(index) {}
        reference operator*() const { return (*log_)[index_]; }
        pointer operator->() const { return &(*log_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const JobLog* log_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;

    JobLog() = default;
    JobLog(const JobLog&) = default;
    JobLog& operator=(const JobLog&) = default;
    // A moved-from log is empty, never half a log.
    JobLog(JobLog&& other) noexcept;
    JobLog& operator=(JobLog&& other) noexcept;
    JobLog(std::initializer_list<std::string> lines);
    JobLog(const std::vector<std::string>& lines);  // NOLINT: a plain list of lines is a log
    operator std::vector<std::string>() const { return ToVector(); }  // NOLINT

    // A line longer than kLogLineBytes is cut (at a character boundary) and ends in "…".
    void push_back(std::string line);
    void clear();
    void reserve(size_t) {}

    // Lines as shown: the first lines, the "left out" line when lines were dropped, the tail.
    size_t size() const { return head_.size() + (omitted_ > 0 ? 1 : 0) + tailCount_; }
    bool empty() const { return size() == 0; }
    const std::string& operator[](size_t index) const;
    const std::string& front() const { return (*this)[0]; }
    const std::string& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::vector<std::string> ToVector() const;

    // Lines dropped between the first and the most recent ones.
    uint64_t omitted() const { return omitted_; }

    // What was appended since the last call (or since MarkAllSent), as a log of its own that
    // Append on a copy of the earlier log turns into this log. Cost: the new lines only.
    JobLog TakeNew();
    // The log as it stands counts as handed on.
    void MarkAllSent();
    // Appends what TakeNew gave: its lines in order, and the gap it reports (lines the sender
    // had to drop) after the first ones, exactly as the sender's own log dropped them.
    void Append(const JobLog& fresh);
    // True when Append of this log needs a gap (the receiver then holds "left out" lines).
    bool HasGap() const { return omitted_ > 0; }

    friend bool operator==(const JobLog& a, const JobLog& b);
    friend bool operator==(const JobLog& a, const std::vector<std::string>& b);

private:
    bool HeadFull() const { return head_.size() >= kLogHeadLines || headBytes_ >= kLogHeadBytes; }
    const std::string& TailAt(size_t index) const { return ring_[(ringStart_ + index) % ring_.size()]; }
    void PushTail(std::string line);
    void DropOldestTail();
    void AddOmitted(uint64_t count);
    void ClearTail();

    std::vector<std::string> head_;
    size_t headBytes_ = 0;
    std::vector<std::string> ring_;  // the tail as a ring: tailCount_ lines from ringStart_
    size_t ringStart_ = 0;
    size_t tailCount_ = 0;
    size_t tailBytes_ = 0;
    uint64_t omitted_ = 0;
    std::string marker_;        // the "left out" line; rebuilt when omitted_ changes
    std::string markerPrefix_;  // its time stamp, taken when the first line is left out

    // Not yet handed on: head_[headSent_..], the newest tailUnsent_ tail lines, and
    // omittedUnsent_ lines that were dropped before anyone saw them.
    size_t headSent_ = 0;
    size_t tailUnsent_ = 0;
    uint64_t omittedUnsent_ = 0;
};

}  // namespace brimsel
