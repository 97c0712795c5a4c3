// Cost of one progress notification against the length of the job's log: the worker's side
// (JobLog::TakeNew, NotifyCopy) and the merge into the table on the user-interface thread.
// The log is fed through the same path as a conversion (the worker's log, its notification
// copies, MergeNotification), so the row holds what a real job of that length holds.
// The goal is the same cost at every length.
//   brimsel_bench_log_notify [REPEATS=2001] [LINES...=100 1000 10000 100000 1000000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/job_table.h"
#include "engine/notify.h"
#include "micro_timing.h"


using namespace brimsel;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Measure;
using bench::Stats;

void Print(const std::string& what, size_t lines, const Stats& s) {
    std::printf("%-62s lines=%-8zu median_us=%9.2f p10_us=%9.2f p90_us=%9.2f\n", what.c_str(), lines, s.median, s.low,
                s.high);
}

// A progress line of a long video conversion with Brimsel's percentage, about 120 bytes.
std::string ProgressLine(size_t i) {
    char line[200];
    const size_t seconds = i / 2;
    std::snprintf(line, sizeof line,
                  "frame=%7zu fps= 50 q=28.0 size=%9zukB time=%02zu:%02zu:%02zu.%02zu bitrate= 812.4kbits/s "
                  "speed=2.01x    \t转换进度=%.1f%%",
                  i * 12, i * 50, seconds / 3600, seconds / 60 % 60, seconds % 60, (i % 2) * 50,
                  static_cast<double>(i % 1000) / 10.0);
    return line;
}

void RunLength(size_t lines, int repeats) {
    JobTable table;
    const int row = table.AddJobs({L"/media/会议 录像.mkv"});
    table.EditRow(row, [](ConvertTask& t) {
        t.probeState = Probed;
        t.durationText = L"13:53:20.00";
        t.commandTemplate =
            L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp4\"";
        t.outputDir = L"/media/out";
        t.outputExt = L"mp4";
        t.convertRequested = 1;
        t.convertState = Queued;
    });
    ConvertTask work;
    if (table.ClaimNextJob(work) != StepKind::Convert) {
        std::fprintf(stderr, "the job was not claimed\n");
        std::exit(1);
    }
    work.logLines.push_back(MakeLogLine(kLogStarted));
    (void)table.MergeNotification(*NotifyCopy(work));

    // Bursts of lines between notifications while the log grows (the encoder's header, a
    // flood of warnings), so that the gap between the first and the last lines goes the
    // same way as in a conversion. With the line above, the log gets `lines` lines.
    const auto feedStart = Clock::now();
    size_t next = 0;
    while (next + 1 < lines) {
        const size_t burst = std::min<size_t>(lines - 1 - next, 97);
        for (size_t i = 0; i < burst; ++i) work.logLines.push_back(ProgressLine(next++));
        work.progressText = L"1.0%";
        (void)table.MergeNotification(*NotifyCopy(work));
    }
    const double feedMs = std::chrono::duration<double, std::milli>(Clock::now() - feedStart).count();
    const ConvertTask fed = table.CopyOf(row);
    std::printf("%zu lines fed in %.0f ms: row log %zu lines (%llu left out), worker log %zu lines, %s\n", lines,
                feedMs, fed.logLines.size(), static_cast<unsigned long long>(fed.logLines.omitted()),
                work.logLines.size(), fed.logLines == work.logLines ? "identical" : "DIFFERENT");

    // One progress line per notification from here on, as a running conversion sends them.
    // Every copy made is merged (outside the timing where the merge is not what is timed), so
    // the row keeps following the worker's log. A log below the bound grows with every line:
    // both sides go back to the fed state before it has grown by 1 %, so every figure is taken
    // at the length it is printed with. A log at the bound keeps its length by itself.
    const ConvertTask workFed = work;
    const size_t growthLimit = fed.logLines.size() + std::max<size_t>(1, fed.logLines.size() / 100);
    size_t restores = 0;
    std::unique_ptr<ConvertTask> posted;
    JobLog taken;  // what a timed TakeNew took, still to reach the table
    auto settle = [&] {
        if (!taken.empty()) {
            posted = NotifyCopy(work);  // nothing new since: only the job's other fields
            posted->logLines = std::move(taken);
            taken.clear();
        }
        if (posted) (void)table.MergeNotification(*posted);
        posted.reset();
        if (work.logLines.size() >= growthLimit) {
            work = workFed;
            table.EditRow(row, [&](ConvertTask& t) { t.logLines = fed.logLines; });
            ++restores;
        }
    };
    auto newLine = [&] {
        settle();
        work.logLines.push_back(ProgressLine(next++));
        work.progressText = L"42.0%";
    };
    for (bool cold : {false, true}) {
        const std::string temp = cold ? " (cold caches)" : " (warm caches)";
        const int n = cold ? std::max(1, repeats / 10) : repeats;
        Print("worker: JobLog::TakeNew, one new line" + temp, lines,
              Measure(n, cold, [&] { taken = work.logLines.TakeNew(); }, newLine));
        Print("worker: NotifyCopy (TakeNew + copy of the job)" + temp, lines,
              Measure(n, cold, [&] { posted = NotifyCopy(work); }, newLine));
        // The copy to merge is made in the setup, so the merge of the previous one must not
        // happen again there.
        settle();
        Print("UI: MergeNotification of that copy" + temp, lines,
              Measure(n, cold, [&] { (void)table.MergeNotification(*posted); },
                      [&] {
                          posted.reset();
                          newLine();
                          posted = NotifyCopy(work);
                      }));
        posted.reset();
        settle();
        // What every notification copied before it carried only the new lines.
        Print("for comparison: copy of the whole job" + temp, lines,
              Measure(n, cold, [&] { const ConvertTask whole = work; }, [] {}));
    }
    settle();
    const ConvertTask after = table.CopyOf(row);
    std::printf("after the timed notifications: row log %zu lines, %s; back to the fed log %zu times\n\n",
                after.logLines.size(), after.logLines == work.logLines ? "identical to the worker's" : "DIFFERENT",
                restores);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2001;
    std::vector<size_t> lengths;
    for (int i = 2; i < argc; ++i) lengths.push_back(static_cast<size_t>(std::max(1L, std::atol(argv[i]))));
    if (lengths.empty()) lengths = {100, 1000, 10000, 100000, 1000000};
    for (size_t lines : lengths) RunLength(lines, repeats);
    return 0;
}
