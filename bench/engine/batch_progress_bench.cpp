// The batch field's one observation per second on a large table: how long it holds tasksLock
// while every job waits, and on a tick where a thousand jobs have just ended.
//
//   brimsel_bench_batch_progress ROWS REPEATS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/batch_progress.h"

using namespace brimsel;

namespace {

double MedianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 21;
    JobTable table;
    std::vector<std::wstring> paths;
    for (int i = 0; i < rows; ++i) paths.push_back(L"/media/file" + std::to_wstring(i) + L".wav");
    table.AddJobs(paths);
    for (int i = 0; i < rows; ++i)
        table.EditRow(i, [](ConvertTask& t) {
            t.probeState = Probed;
            t.durationText = L"00:03:20.00";
        });

    using Clock = std::chrono::steady_clock;
    // For scale: the start command that queues the batch.
    auto s0 = Clock::now();
    table.StartAll(JobSettings{L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" \"<OutDir>/<InFilePre>.mp3\"", L"/out", L"mp3"});
    const double startAllMs = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    BatchProgress progress;
    Clock::time_point now = Clock::now();
    auto t0 = Clock::now();
    progress.Observe(table, now);
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    std::vector<double> idle, ending;
    int next = 0;
    // Ending at most rows / (2 * repeats) jobs per tick keeps every repeat's ending tick to at
    // most half the table; for example, 100000 rows and 21 repeats give 2380, capped to 1000,
    // while 1000 rows give 23.
    const int endedPerTick = std::max(1, std::min(1000, rows / (2 * repeats)));
    for (int r = 0; r < repeats; ++r) {
        // The observation clock is advanced by exactly one second before each Observe, so every
        // tick looks one second apart whatever the real time between the calls.
        now += std::chrono::seconds(1);
        t0 = Clock::now();
        progress.Observe(table, now);
        idle.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

        // The next < rows check stops early once every row has ended, which can happen when the
        // minimum of 1 per tick exceeds what the table holds.
        for (int k = 0; k < endedPerTick && next < rows; ++k, ++next)
            table.EditRow(next, [](ConvertTask& t) {
                t.convertState = Succeeded;
                t.progressText = L"100%";
            });
        now += std::chrono::seconds(1);
        t0 = Clock::now();
        const BatchStep step = progress.Observe(table, now);
        ending.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Only the final ending tick is printed; value_or(-1) shows -1 when the step gives no
        // remaining-time estimate.
        if (r == repeats - 1)
            std::printf("last: done %d of %d, %lld s left\n", step.status.done, step.status.total,
                        static_cast<long long>(step.status.remainingSeconds.value_or(-1)));
    }
    // Each tick figure is the median of the repeats' samples, not their mean.
    std::printf("%d rows: StartAll %.2f ms; batch start %.2f ms; tick with nothing ended %.3f ms; tick with %d ended %.3f ms (median of %d)\n",
                rows, startAllMs, startMs, MedianMs(idle), endedPerTick, MedianMs(ending), repeats);
    return 0;
}
