#pragma once
// An ordered set of job ids kept as runs of consecutive ids. Jobs get ascending ids and
// are added, queued and claimed mostly in blocks, so 100,000 jobs in one state are a single
// run: every operation costs O(log runs) and no memory per id.
#include <cstddef>
#include <cstdint>
#include <map>

namespace brimsel {

class IdRunSet {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    bool contains(int32_t id) const;
    // Smallest id; the set must not be empty.
    int32_t front() const { return runs_.begin()->first; }

    void insert(int32_t id);
    // Inserts every id of [first, last]; cheap when they all lie above the largest id.
    void insertRange(int32_t first, int32_t last);
    bool erase(int32_t id);
    void clear();

    // Calls f(id) for every id, ascending.
    template <typename F>
    void forEach(F&& f) const {
        for (const auto& [first, last] : runs_)
            for (int64_t id = first; id <= last; ++id) f(static_cast<int32_t>(id));
    }

    size_t runCount() const { return runs_.size(); }

private:
    std::map<int32_t, int32_t> runs_;  // first id -> last id; disjoint and never adjacent
    size_t count_ = 0;
};

}  // namespace brimsel
