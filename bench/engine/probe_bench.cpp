// Probes every file named on the command line (or listed one per line on stdin with "-")
// with the engine's own workers and prints how long it took until every row was probed.
//   brimsel_bench_probe WORKERS [--helper=PATH] FILE...
//   brimsel_bench_probe WORKERS [--helper=PATH] - < list
// Without --helper every probe runs the encoder; with it, WORKERS probe threads each keep
// one brimsel-probe.
#include <algorithm>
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
    int first = 2;
    std::string helper;
    if (std::string(argv[2]).rfind("--helper=", 0) == 0) {
        helper = std::string(argv[2]).substr(9);
        ++first;
    }
    std::vector<std::wstring> paths;
    if (first < argc && std::string(argv[first]) == "-") {
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty()) paths.push_back(nek_cppbase::AnsiToWide(line));
    } else {
        for (int i = first; i < argc; ++i) paths.push_back(nek_cppbase::AnsiToWide(argv[i]));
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
        // Probe threads only (the one conversion worker stays idle), as the programs run them.
        WorkerPool pool(table, queue, WorkerPoolConfig{encoder, helper, 1, workers});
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

    std::printf("files=%zu workers=%d failed=%zu all_probed_s=%.3f with_shutdown_s=%.3f ms_per_file=%.2f encoder=%s\n",
                paths.size(), workers, failed, allProbedSeconds, totalSeconds,
                1000.0 * allProbedSeconds / static_cast<double>(std::max<size_t>(1, paths.size())),
                helper.empty() ? encoder.c_str() : helper.c_str());
    return failed == 0 ? 0 : 1;
}
