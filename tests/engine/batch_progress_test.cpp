#include "engine/batch_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace brimsel {
namespace {

using namespace std::chrono_literals;
using Clock = BatchProgress::Clock;

// Sets one job as the start command and the workers' notifications would have left it.
void SetJob(JobTable& table, int row, int32_t state, const std::wstring& duration, const std::wstring& progress = L"") {
    table.EditRow(row, [&](ConvertTask& t) {
        t.convertRequested = 1;
        t.probeState = Probed;
        t.convertState = state;
        t.durationText = duration;
        t.progressText = progress;
    });
}

std::string Text(const BatchStatus& s) { return nek_cppbase::WideToAnsi(FormatBatchStatus(s)); }

TEST(BatchProgress, EstimatesFromMediaSecondsPerWallSecondAndEndsOnce) {
    JobTable table;
    table.AddJobs({L"/m/a.wav", L"/m/b.wav", L"/m/c.wav", L"/m/unstarted.wav"});
    BatchProgress progress;
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(progress.Observe(table, t0).started);  // nothing queued: no batch

    for (int row = 0; row < 3; ++row) SetJob(table, row, Queued, L"00:00:10.00");
    BatchStep step = progress.Observe(table, t0);
    EXPECT_TRUE(step.started);
    EXPECT_EQ(Text(step.status), "完成 0/3 · 失败 0");

    // Two workers: after 2 s, 5 s of media are done; still too early to estimate.
    SetJob(table, 0, Running, L"00:00:10.00", L"25%");
    SetJob(table, 1, Running, L"00:00:10.00", L"25%");
    step = progress.Observe(table, t0 + 2s);
    EXPECT_FALSE(step.started);
    EXPECT_FALSE(step.status.remainingSeconds);
    EXPECT_DOUBLE_EQ(step.status.fraction, 5.0 / 30.0);

    // After 4 s: a done (10 s), b at 50% (5 s): 15 media seconds in 4 s; 15 left -> 4 s.
    SetJob(table, 0, Succeeded, L"00:00:10.00", L"100%");
    SetJob(table, 1, Running, L"00:00:10.00", L"50%");
    step = progress.Observe(table, t0 + 4s);
    EXPECT_EQ(Text(step.status), "完成 1/3 · 失败 0 · 剩余约 00:00:04");
    EXPECT_TRUE(step.status.active);

    // b fails at 60%: its rest will never be converted, so it no longer counts as left.
    SetJob(table, 1, Failed, L"00:00:10.00", L"60%");
    SetJob(table, 2, Running, L"00:00:10.00", L"10%");
    step = progress.Observe(table, t0 + 5s);
    EXPECT_EQ(Text(step.status), "完成 1/3 · 失败 1 · 剩余约 00:00:03");  // 9 left at 17/5 per second

    SetJob(table, 2, Succeeded, L"00:00:10.00", L"100%");
    step = progress.Observe(table, t0 + 8s);
    EXPECT_TRUE(step.finished);
    EXPECT_FALSE(step.status.active);
    EXPECT_EQ(step.status.done, 2);
    EXPECT_EQ(step.status.failed, 1);
    EXPECT_EQ(step.status.total, 3);
    EXPECT_DOUBLE_EQ(step.status.fraction, 1.0);

    step = progress.Observe(table, t0 + 9s);
    EXPECT_FALSE(step.finished);
    EXPECT_FALSE(step.started);
    EXPECT_FALSE(progress.Active());

    // Starting the failed job again is a new batch of one.
    SetJob(table, 1, Queued, L"00:00:10.00");
    step = progress.Observe(table, t0 + 10s);
    EXPECT_TRUE(step.started);
    EXPECT_EQ(step.status.total, 1);
}

TEST(BatchProgress, JobsQueuedLaterJoinAndRemovedWaitingJobsLeave) {
    JobTable table;
    table.AddJobs({L"/m/a.wav", L"/m/b.wav", L"/m/c.wav"});
    BatchProgress progress;
    const Clock::time_point t0 = Clock::now();
    SetJob(table, 0, Running, L"00:01:00.00", L"50%");
    progress.Observe(table, t0);
    SetJob(table, 1, Queued, L"00:01:00.00");
    EXPECT_EQ(progress.Observe(table, t0 + 1s).status.total, 2);

    // a ends and its row is removed: it still counts; b is removed while waiting: it leaves.
    SetJob(table, 0, Succeeded, L"00:01:00.00", L"100%");
    SetJob(table, 2, Queued, L"00:01:00.00");
    progress.Observe(table, t0 + 2s);
    table.RemoveRows({0, 1});
    const BatchStep step = progress.Observe(table, t0 + 3s);
    EXPECT_EQ(Text(step.status), "完成 1/2 · 失败 0 · 剩余约 00:00:03");  // 60 s of media in 3 s, 60 left
}

TEST(BatchProgress, WithoutDurationsTheShareFollowsTheJobCount) {
    JobTable table;
    table.AddJobs({L"/m/a.wav", L"/m/b.wav"});
    BatchProgress progress;
    SetJob(table, 0, Succeeded, L"", L"100%");
    SetJob(table, 1, Running, L"garbage", L"");
    progress.Observe(table, Clock::now());  // a ended before the batch: not part of it
    SetJob(table, 0, Queued, L"");
    const BatchStep step = progress.Observe(table, Clock::now() + 10s);
    EXPECT_EQ(step.status.total, 2);
    EXPECT_DOUBLE_EQ(step.status.fraction, 0.0);
    EXPECT_FALSE(step.status.remainingSeconds);  // nothing measurable converted yet
}

TEST(BatchProgress, TextsParseAndFormat) {
    struct Fraction {
        const wchar_t* text;
        double expected;
    };
    for (const Fraction& c : std::vector<Fraction>{{L"12.3%", 0.123}, {L"100%", 1.0}, {L"0%", 0.0}, {L"", 0.0},
                                                    {L"%", 0.0}, {L"12.3", 0.0}, {L"1x%", 0.0}, {L"250%", 1.0},
                                                    {L"-5%", 0.0}, {L"nan%", 0.0}}) {
        SCOPED_TRACE(nek_cppbase::WideToAnsi(c.text));
        EXPECT_NEAR(ProgressFractionOf(c.text), c.expected, 1e-9);
    }
    EXPECT_DOUBLE_EQ(MediaSecondsOf(L"01:02:03.50"), 3723.5);
    EXPECT_DOUBLE_EQ(MediaSecondsOf(L"N/A"), 0.0);
    EXPECT_EQ(FormatRemaining(0), L"00:00:00");
    EXPECT_EQ(FormatRemaining(3661), L"01:01:01");
    EXPECT_EQ(FormatRemaining(360000), L"100:00:00");
    EXPECT_EQ(FormatRemaining(-4), L"00:00:00");
}

}  // namespace
}  // namespace brimsel
