// Feeds synthetic encoder output through the conversion output parser and reports
// its throughput and the process's peak memory.
//   brimsel_bench_parser [MEGABYTES=100] [real|frozen]
// "real" uses the parser's own clock, so a full copy of the job (its log included) is
// posted about once per second; "frozen" never lets a second pass, which leaves only
// the parsing and shows what those copies cost.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/job_table.h"
#include "engine/notify.h"
#include "engine/output_parser.h"

using namespace brimsel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunkBytes = 1023;  // what the process runner reads at a time
constexpr int64_t kMediaCentiseconds = 10LL * 3600 * 100;

// Drops every posted copy, keeping only what the report needs.
class DroppingSink : public ITaskNotifySink {
public:
    void PostTaskNotify(std::unique_ptr<ConvertTask> task) override {
        ++posts;
        if (task->logLines.size() > largestLog) largestLog = task->logLines.size();
    }
    size_t posts = 0;
    size_t largestLog = 0;
};

long PeakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the encoder's console output into a small buffer and hands it on in chunks
// of the runner's size, so the whole text never sits in memory at once.
template <typename Consume>
size_t GenerateOutput(size_t targetBytes, Consume consume) {
    std::string pending =
        "Input #0, wav, from 'in.wav':\n"
        "  Duration: 10:00:00.00, bitrate: 1411 kb/s\n"
        "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 2 channels, s16, 1411 kb/s\n"
        "Stream mapping:\n"
        "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
        "Press [q] to stop, [?] for help\n";
    size_t total = 0;
    auto flush = [&](bool all) {
        size_t used = 0;
        while (pending.size() - used >= kChunkBytes || (all && used < pending.size())) {
            const size_t n = std::min(kChunkBytes, pending.size() - used);
            consume(std::string_view(pending).substr(used, n));
            used += n;
            total += n;
        }
        pending.erase(0, used);
    };

    constexpr size_t kLineBytes = 97;  // about what one line below takes
    const size_t lines = targetBytes / kLineBytes;
    char line[160];
    for (size_t i = 0; i < lines; ++i) {
        const int64_t cs = static_cast<int64_t>(i) * kMediaCentiseconds / static_cast<int64_t>(lines);
        const int n = std::snprintf(line, sizeof line,
                                    "frame=%6zu fps=250 q=28.0 size=%8zukB time=%02lld:%02lld:%02lld.%02lld "
                                    "bitrate= 203.9kbits/s speed=4.11x    %c",
                                    i, i / 8, static_cast<long long>(cs / 360000), static_cast<long long>(cs / 6000 % 60),
                                    static_cast<long long>(cs / 100 % 60), static_cast<long long>(cs % 100),
                                    i + 1 == lines ? '\n' : '\r');
        pending.append(line, static_cast<size_t>(n));
        if (pending.size() >= 64 * kChunkBytes) flush(false);
    }
    pending += "video:0kB audio:157kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.141621%\n";
    flush(true);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 100;
    const bool frozen = argc > 2 && std::string(argv[2]) == "frozen";
    const size_t target = megabytes * 1000 * 1000;

    // The text generator alone, so that its share can be taken out of the figure.
    size_t sink = 0;
    Clock::time_point start = Clock::now();
    GenerateOutput(target, [&](std::string_view chunk) { sink += chunk.size(); });
    const double generateSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long rssBefore = PeakRssKib();

    JobTable view;
    DroppingSink notify;
    std::atomic<int32_t> running{1};
    ConvertTask task;
    task.id = 1;
    task.convertRequested = 1;
    task.convertState = Running;
    task.logLines.push_back("提示: 2024-01-01 00:00:00 转换已开始...");
    EncoderOutputContext context(running, view, notify, task);
    if (frozen) context.clock = [] { return int64_t{0}; };

    start = Clock::now();
    const size_t bytes = GenerateOutput(target, [&](std::string_view chunk) { OnEncoderOutput(context, chunk); });
    FinishEncoderOutput(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double parseSeconds = seconds - generateSeconds;
    const long peakAfterParse = PeakRssKib();  // before the copies below add their own

    // What one progress notification costs once the log is this long: the worker's copy
    // for the post, and freeing it after the merge. Three times, since a copy pays for
    // fresh pages whenever the allocator has handed the last one back to the system.
    double copyMs[3] = {};
    double freeMs[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point copyStart = Clock::now();
        auto copy = std::make_unique<ConvertTask>(task);
        copyMs[i] = std::chrono::duration<double, std::milli>(Clock::now() - copyStart).count();
        const Clock::time_point freeStart = Clock::now();
        copy.reset();
        freeMs[i] = std::chrono::duration<double, std::milli>(Clock::now() - freeStart).count();
    }

    size_t logBytes = 0;
    for (const std::string& line : task.logLines) logBytes += line.size();
    const bool ok = task.convertState == Succeeded && task.progressText == L"100%";
    std::printf("clock=%s bytes=%zu chunks=%zu total_s=%.3f generate_s=%.3f parse_MB_per_s=%.1f posts=%zu "
                "largest_posted_log=%zu log_lines=%zu log_MB=%.1f copy_job_ms=%.1f/%.1f/%.1f "
                "free_copy_ms=%.1f/%.1f/%.1f peak_rss_MiB=%.1f rss_before_MiB=%.1f ok=%d generated=%zu\n",
                frozen ? "frozen" : "real", bytes, (bytes + kChunkBytes - 1) / kChunkBytes, seconds, generateSeconds,
                static_cast<double>(bytes) / 1e6 / parseSeconds, notify.posts, notify.largestLog,
                task.logLines.size(), static_cast<double>(logBytes) / 1e6, copyMs[0], copyMs[1], copyMs[2],
                freeMs[0], freeMs[1], freeMs[2], static_cast<double>(peakAfterParse) / 1024.0,
                static_cast<double>(rssBefore) / 1024.0, ok ? 1 : 0, sink);
    return ok ? 0 : 1;
}
