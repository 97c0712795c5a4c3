// Memory of a big job table and the time of the operations that hold tasksLock:
// a worker's claim (and its idle scan, repeated every 100 ms per idle worker) and the
// merge of one notification on the user-interface thread.
//   brimsel_bench_job_table [ROWS=10000] [REPEATS=201]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/job_table.h"

using namespace brimsel;
using Clock = std::chrono::steady_clock;

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

// Evicts the table from the caches, as 100 ms of other work would.
void TouchOtherMemory() {
    static std::vector<char> other(64u << 20);
    for (size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
}

struct Stats {
    double median = 0, low = 0, high = 0;  // microseconds: median, 10th and 90th percentile
};

template <typename Op>
Stats Measure(int repeats, bool cold, Op op) {
    std::vector<double> micros;
    for (int i = 0; i < repeats; ++i) {
        if (cold) TouchOtherMemory();
        const Clock::time_point start = Clock::now();
        op();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const size_t n = micros.size();
    return {micros[n / 2], micros[n / 10], micros[n * 9 / 10]};
}

void Print(const char* what, size_t rows, const Stats& s) {
    std::printf("%-52s rows=%-6zu median_us=%9.2f p10_us=%9.2f p90_us=%9.2f\n", what, rows, s.median, s.low, s.high);
}

std::wstring PathOf(size_t i) {
    return L"/home/user/Music/Some Artist - Some Album (2019)/track " + std::to_wstring(i) + L" - a title.flac";
}

// The log of a finished conversion of a short audio file: Brimsel's own lines and the
// encoder's header, progress and statistics lines, about as the encoder prints them.
std::vector<std::string> FinishedLog() {
    std::vector<std::string> log = {
        "提示: 2024-05-01 10:00:00 转换排队中...",
        "提示: 2024-05-01 10:00:01 转换已开始...",
        "提示: 2024-05-01 10:00:01 转换命令行: /usr/bin/ffmpeg -hide_banner -i \"/home/user/Music/Some Artist - "
        "Some Album (2019)/track 1 - a title.flac\" -acodec mp3 -y \"/home/user/out/track 1 - a title.mp3\"",
        "Input #0, flac, from '/home/user/Music/Some Artist - Some Album (2019)/track 1 - a title.flac':",
        "  Metadata:",
        "    ARTIST          : Some Artist",
        "    TITLE           : A title",
        "  Duration: 00:03:21.45, start: 0.000000, bitrate: 912 kb/s",
        "  Stream #0:0: Audio: flac, 44100 Hz, stereo, s16",
        "Stream mapping:",
        "  Stream #0:0 -> #0:0 (flac (native) -> mp3 (libmp3lame))",
        "Press [q] to stop, [?] for help",
        "Output #0, mp3, to '/home/user/out/track 1 - a title.mp3':",
        "  Metadata:",
        "    TSSE            : Lavf59.27.100",
        "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, s16p",
    };
    for (int i = 0; i < 6; ++i)
        log.push_back("size=    1024kB time=00:00:" + std::to_string(10 + i * 30) +
                      ".00 bitrate= 128.0kbits/s speed=  60x    \t转换进度=" + std::to_string(i * 15) + ".0%");
    log.push_back("video:0kB audio:3150kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.01%"
                  "\t转换进度=100%");
    log.push_back("提示: 2024-05-01 10:00:05 转换已成功完成");
    return log;
}

void FinishRow(ConvertTask& t, const std::vector<std::string>& log) {
    t.commandTemplate = L"ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -acodec mp3 -y "
                        L"\"<OutDir>/<InFilePre>.mp3\"";
    t.outputDir = L"/home/user/out";
    t.outputExt = L"mp3";
    t.commandLine = L"ffmpeg -hide_banner -i \"" + t.inputPath + L"\" -acodec mp3 -y \"/home/user/out/x.mp3\"";
    t.convertRequested = 1;
    t.probeState = Probed;
    t.convertState = Succeeded;
    t.durationText = L"00:03:21.45";
    t.progressText = L"100%";
    t.logLines = log;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t rows = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 10000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 201;
    std::printf("sizeof(ConvertTask)=%zu\n", sizeof(ConvertTask));

    std::vector<std::wstring> paths;
    for (size_t i = 0; i < rows; ++i) paths.push_back(PathOf(i));

    JobTable table;
    const size_t heapEmpty = HeapInUse();
    table.AddJobs(paths);
    const size_t heapAdded = HeapInUse();
    const std::vector<std::string> log = FinishedLog();
    for (ConvertTask& t : table.tasks) FinishRow(t, log);
    const size_t heapFinished = HeapInUse();
    std::printf("heap: rows=%zu added_MiB=%.2f (%.0f B/row) finished_MiB=%.2f (%.0f B/row)\n", rows,
                static_cast<double>(heapAdded - heapEmpty) / 1048576.0,
                static_cast<double>(heapAdded - heapEmpty) / static_cast<double>(rows),
                static_cast<double>(heapFinished - heapEmpty) / 1048576.0,
                static_cast<double>(heapFinished - heapEmpty) / static_cast<double>(rows));

    ConvertTask claimed;
    for (bool cold : {false, true}) {
        const char* temp = cold ? " (cold caches)" : " (warm caches)";
        // Nothing to do: the scan every idle worker repeats every 100 ms.
        Print((std::string("ClaimNextJob, idle scan") + temp).c_str(), rows,
              Measure(repeats, cold, [&] { (void)table.ClaimNextJob(claimed); }));

        // The only queued job is the last row.
        ConvertTask& last = table.tasks.back();
        Print((std::string("ClaimNextJob, last row queued") + temp).c_str(), rows, Measure(repeats, cold, [&] {
                  last.convertState = Queued;
                  (void)table.ClaimNextJob(claimed);
              }));
        last.convertState = Succeeded;
    }

    // Mid-batch: first half finished, one job running, the rest queued. A progress copy of
    // the running job (full log) is merged.
    const size_t mid = rows / 2;
    for (size_t i = mid + 1; i < rows; ++i) table.tasks[i].convertState = Queued;
    table.tasks[mid].convertState = Running;
    ConvertTask progress = table.tasks[mid];
    progress.progressText = L"42.0%";
    Print("MergeNotification, progress of the middle row", rows,
          Measure(repeats, false, [&] { (void)table.MergeNotification(progress); }));
    Print("ClaimNextJob, first queued job in the middle", rows, Measure(repeats, false, [&] {
              table.tasks[mid + 1].convertState = Queued;
              (void)table.ClaimNextJob(claimed);
          }));

    // Probing a freshly added folder: nothing queued, a probe result per notification.
    JobTable fresh;
    fresh.AddJobs(paths);
    for (ConvertTask& t : fresh.tasks) t.probeState = Probing;
    ConvertTask probeResult = fresh.tasks[mid];
    probeResult.probeState = Probed;
    probeResult.durationText = L"00:03:21.45";
    Print("MergeNotification, probe result, nothing queued", rows,
          Measure(repeats, false, [&] { (void)fresh.MergeNotification(probeResult); }));
    Print("ClaimNextJob, first row needs a probe", rows, Measure(repeats, false, [&] {
              fresh.tasks[0].probeState = NotProbed;
              (void)fresh.ClaimNextJob(claimed);
          }));
    return 0;
}
