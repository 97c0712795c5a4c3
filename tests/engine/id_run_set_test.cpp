// The run-compressed id set against a plain ordered set.
#include "engine/id_run_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

namespace brimsel {
namespace {

std::vector<int32_t> Ids(const IdRunSet& set) {
    std::vector<int32_t> ids;
    set.forEach([&ids](int32_t id) { ids.push_back(id); });
    return ids;
}

void ExpectSame(const IdRunSet& set, const std::set<int32_t>& model) {
    ASSERT_EQ(set.size(), model.size());
    EXPECT_EQ(Ids(set), std::vector<int32_t>(model.begin(), model.end()));
    if (!model.empty()) {
        EXPECT_EQ(set.front(), *model.begin());
    }
}

TEST(IdRunSet, RunsJoinAndSplitAsIdsComeAndGo) {
    IdRunSet set;
    set.insertRange(1, 100000);
    EXPECT_EQ(set.runCount(), 1u);
    EXPECT_EQ(set.size(), 100000u);

    EXPECT_TRUE(set.erase(1));          // the front
    EXPECT_TRUE(set.erase(100000));     // the back
    EXPECT_TRUE(set.erase(500));        // the middle: two runs
    EXPECT_FALSE(set.erase(500));
    EXPECT_FALSE(set.erase(0));
    EXPECT_FALSE(set.erase(100001));
    EXPECT_EQ(set.runCount(), 2u);
    EXPECT_EQ(set.front(), 2);
    EXPECT_FALSE(set.contains(500));
    EXPECT_TRUE(set.contains(499));
    EXPECT_TRUE(set.contains(501));

    set.insert(500);  // bridges the gap: one run again
    EXPECT_EQ(set.runCount(), 1u);
    set.insert(1);    // extends the run downwards
    set.insert(100000);
    EXPECT_EQ(set.runCount(), 1u);
    EXPECT_EQ(set.size(), 100000u);
    set.insert(300);  // already there
    EXPECT_EQ(set.size(), 100000u);

    set.insertRange(100002, 100010);  // above a gap: a run of its own
    set.insertRange(100011, 100020);  // adjacent: joins it
    EXPECT_EQ(set.runCount(), 2u);
    set.insertRange(50, 60);  // inside: nothing new
    EXPECT_EQ(set.size(), 100019u);

    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.runCount(), 0u);
}

TEST(IdRunSet, ExtremeIdsDoNotOverflow) {
    IdRunSet set;
    set.insert(INT32_MAX);
    set.insert(INT32_MAX - 1);
    set.insert(INT32_MIN);
    EXPECT_EQ(set.runCount(), 2u);
    EXPECT_TRUE(set.erase(INT32_MAX));
    EXPECT_TRUE(set.contains(INT32_MAX - 1));
    EXPECT_EQ(set.front(), INT32_MIN);
}

// Random inserts, ranges and erases over a small id space, so that runs touch often.
TEST(IdRunSet, MatchesAnOrderedSetUnderRandomChanges) {
    std::mt19937 random(20261215);
    IdRunSet set;
    std::set<int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const int32_t id = static_cast<int32_t>(random() % 200);
        switch (random() % 4) {
            case 0:
            case 1:
                set.insert(id);
                model.insert(id);
                break;
            case 2:
                EXPECT_EQ(set.erase(id), model.erase(id) == 1);
                break;
            default: {
                const int32_t last = id + static_cast<int32_t>(random() % 8);
                set.insertRange(id, last);
                for (int32_t i = id; i <= last; ++i) model.insert(i);
            }
        }
        ASSERT_EQ(set.contains(id), model.count(id) == 1);
        if (step % 97 == 0) ExpectSame(set, model);
    }
    ExpectSame(set, model);
}

}  // namespace
}  // namespace brimsel
