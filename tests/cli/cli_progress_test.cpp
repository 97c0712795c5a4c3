/*
 * Draw renders one progress update for a batch into a temporary file and reads back the bytes, so
 * the test can check the overall bar's text. The test shows that the remaining-time estimate
 * appears only once it is set.
 */
#include "cli/cli_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brimsel {
namespace {

std::string Draw(const BatchCounts& counts) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // One row per job in the batch, all with the same path.
    std::vector<RowView> rows(static_cast<size_t>(counts.total));
    for (RowView& row : rows) row.path = L"/m/a.wav";
    ProgressPrinter(file, true).Update(rows, counts);
    // After writing, the position is the byte count; rewinding is needed before reading.
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    return text;
}

TEST(CliProgress, OverallBarShowsTheEstimateOnceThereIsOne) {
    BatchCounts counts;
    counts.total = 4;
    counts.done = 1;
    counts.failed = 1;
    EXPECT_EQ(Draw(counts).find("剩余约"), std::string::npos);
    // 3675 s is 1 h 1 min 15 s, shown as 01:01:15; 15 of the 30 cells are filled, matching 2 of 4
    // jobs finished.
    counts.remainingSeconds = 3675;
    const std::string text = Draw(counts);
    EXPECT_NE(text.find("[###############...............] 1 成功  1 失败  共 4  剩余约 01:01:15\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace brimsel
