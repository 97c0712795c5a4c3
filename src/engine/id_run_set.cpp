/*
 * Keeps the ids as a map from each run's first id to its last, plus a count of ids. Insert and
 * erase extend, merge, re-key or split runs so that they stay disjoint and never adjacent, which
 * lets contains look at a single run.
 */
#include "engine/id_run_set.h"

#include <iterator>

namespace brimsel {

bool IdRunSet::contains(int32_t id) const {
    // The only run that can hold id is the one before the first run starting above it.
    auto it = runs_.upper_bound(id);
    if (it == runs_.begin()) return false;
    --it;
    return id <= it->second;
}

void IdRunSet::insert(int32_t id) {
    auto next = runs_.upper_bound(id);
    if (next != runs_.begin()) {
        auto prev = std::prev(next);
        if (id <= prev->second) return;  // already there
        // Widened so a run ending at the largest int32_t cannot overflow. With runs 1–3 and 5–7,
        // inserting 4 extends 1–3 to 1–4, then merges 5–7 into 1–7.
        if (static_cast<int64_t>(prev->second) + 1 == id) {
            prev->second = id;
            ++count_;
            if (next != runs_.end() && static_cast<int64_t>(id) + 1 == next->first) {
                prev->second = next->second;
                runs_.erase(next);
            }
            return;
        }
    }
    ++count_;
    if (next != runs_.end() && static_cast<int64_t>(id) + 1 == next->first) {
        // The run below it starts one higher: it now starts here.
        const int32_t last = next->second;
        // Map keys cannot change, so the run is erased and put back under its new first id.
        runs_.emplace_hint(runs_.erase(next), id, last);
        return;
    }
    runs_.emplace_hint(next, id, id);
}

void IdRunSet::insertRange(int32_t first, int32_t last) {
    if (first > last) return;
    if (runs_.empty() || first > runs_.rbegin()->second) {
        auto back = runs_.empty() ? runs_.end() : std::prev(runs_.end());
        count_ += static_cast<size_t>(static_cast<int64_t>(last) - first + 1);
        if (back != runs_.end() && static_cast<int64_t>(back->second) + 1 == first) {
            back->second = last;
        } else {
            runs_.emplace_hint(runs_.end(), first, last);
        }
        return;
    }
    // Ids landing among existing runs go one by one through insert, so the cost grows with the
    // range.
    for (int64_t id = first; id <= last; ++id) insert(static_cast<int32_t>(id));
}

bool IdRunSet::erase(int32_t id) {
    auto it = runs_.upper_bound(id);
    if (it == runs_.begin()) return false;
    --it;
    const int32_t first = it->first;
    const int32_t last = it->second;
    if (id > last) return false;
    --count_;
    if (first == last) {
        runs_.erase(it);
    } else if (id == first) {
        runs_.emplace_hint(runs_.erase(it), id + 1, last);
    } else if (id == last) {
        it->second = id - 1;
    } else {
        // Splitting: erasing 5 from 1–10 leaves 1–4 and 6–10.
        it->second = id - 1;
        runs_.emplace_hint(std::next(it), id + 1, last);
    }
    return true;
}

void IdRunSet::clear() {
    runs_.clear();
    count_ = 0;
}

}  // namespace brimsel
