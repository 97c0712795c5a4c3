// Probes every file named on the command line (or listed one per line on stdin with "-")
// with the engine's own workers and prints how long it took until every row was probed.
//   brimsel_bench_probe WORKERS FILE...
//   brimsel_bench_probe WORKERS - < list
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/app_settings.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/worker.h"

using namespace brimsel;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WORKERS FILE... | WORKERS - < list\n", argv[0]);
        return 2;
    }
    const int workers = std::atoi(argv[1]);
    std::vector<std::wstring> paths;
    if (std::string(argv[2]) == "-") {
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty()) paths.push_back(nek_cppbase::AnsiToWide(line));
    } else {
        for (int i = 2; i < argc; ++i) paths.push_back(nek_cppbase::AnsiToWide(argv[i]));
    }

    const std::string encoder = ResolveEncoderPath(ComputeAppSettings().exeDir);
    const Clock::time_point start = Clock::now();

    JobTable table;
    table.AddJobs(paths);
    NotifyQueue queue;
    size_t probed = 0;
    size_t failed = 0;
    double allProbedSeconds = 0;
    {
        WorkerPool pool(table, queue, encoder, workers);
        while (probed < paths.size()) {
            for (auto& posted : queue.TakeAll(std::chrono::milliseconds(100))) {
                table.MergeNotification(*posted);
                if (posted->probeState == Probed) ++probed;
                if (posted->probeState == ProbeFailed) {
                    ++probed;
                    ++failed;
                }
            }
        }
        allProbedSeconds = SecondsSince(start);
    }  // the pool's shutdown joins the workers, which may be in their idle sleep
    const double totalSeconds = SecondsSince(start);

    std::printf("files=%zu workers=%d failed=%zu all_probed_s=%.3f with_shutdown_s=%.3f encoder=%s\n", paths.size(),
                workers, failed, allProbedSeconds, totalSeconds, encoder.c_str());
    return failed == 0 ? 0 : 1;
}
