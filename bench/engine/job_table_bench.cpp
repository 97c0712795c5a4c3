// Memory of a big job table and the time of the operations that hold tasksLock: a
// worker's claim and the merge of one notification on the user-interface thread, at
// several table sizes (the goal is the same cost at every size).
//   brimsel_bench_job_table [REPEATS=201] [ROWS...=1000 10000 100000]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/job_table.h"
#include "micro_timing.h"


using namespace brimsel;
using Clock = std::chrono::steady_clock;

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

using bench::Measure;
using bench::Stats;

template <typename Op>
Stats Measure(int repeats, bool cold, Op op) {
    return Measure(repeats, cold, op, [] {});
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

// Sets a row up in place. A build from before the rows became read-only for everyone but
// the table lets the same driver measure it, so before and after come from one source.
template <typename Table, typename Edit>
void EditRow(Table& table, size_t row, Edit edit) {
    if constexpr (requires { table.EditRow(0, edit); }) {
        table.EditRow(static_cast<int>(row), edit);
    } else {
        edit(table.tasks[row]);
    }
}

void SetState(JobTable& table, size_t row, int32_t state) {
    EditRow(table, row, [state](ConvertTask& t) { t.convertState = state; });
}

void RunSize(size_t rows, int repeats) {
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < rows; ++i) paths.push_back(PathOf(i));

    JobTable table;
    const size_t heapEmpty = HeapInUse();
    table.AddJobs(paths);
    const size_t heapAdded = HeapInUse();
    const std::vector<std::string> log = FinishedLog();
    for (size_t i = 0; i < rows; ++i) EditRow(table, i, [&log](ConvertTask& t) { FinishRow(t, log); });
    const size_t heapFinished = HeapInUse();
    std::printf("heap: rows=%zu added_MiB=%.2f (%.0f B/row) finished_MiB=%.2f (%.0f B/row)\n", rows,
                static_cast<double>(heapAdded - heapEmpty) / 1048576.0,
                static_cast<double>(heapAdded - heapEmpty) / static_cast<double>(rows),
                static_cast<double>(heapFinished - heapEmpty) / 1048576.0,
                static_cast<double>(heapFinished - heapEmpty) / static_cast<double>(rows));

    ConvertTask claimed;
    const size_t last = rows - 1;
    for (bool cold : {false, true}) {
        const char* temp = cold ? " (cold caches)" : " (warm caches)";
        // Every job finished: what an idle worker's look at the table costs.
        Print((std::string("ClaimNextJob, nothing to claim") + temp).c_str(), rows,
              Measure(repeats, cold, [&] { (void)table.ClaimNextJob(claimed); }));
        // The only queued job is the last row.
        Print((std::string("ClaimNextJob, only the last row queued") + temp).c_str(), rows,
              Measure(repeats, cold, [&] { (void)table.ClaimNextJob(claimed); },
                      [&] { SetState(table, last, Queued); }));
        SetState(table, last, Succeeded);

        // A final copy while nothing is queued or running (the control lock looks for pending jobs).
        ConvertTask probe = table.tasks[rows / 2];
        Print((std::string("MergeNotification, final copy, nothing pending") + temp).c_str(), rows,
              Measure(repeats, cold, [&] { (void)table.MergeNotification(probe); }));
        // The notification of a job whose row was removed meanwhile.
        ConvertTask gone = probe;
        gone.id = table.nextTaskId + 1000;
        Print((std::string("MergeNotification, row removed") + temp).c_str(), rows,
              Measure(repeats, cold, [&] { (void)table.MergeNotification(gone); }));
    }

    // Mid-batch: first half finished, one job running, the rest queued. A progress copy of
    // the running job is merged, and the next queued job is claimed.
    const size_t mid = rows / 2;
    for (size_t i = mid + 1; i < rows; ++i) SetState(table, i, Queued);
    SetState(table, mid, Running);
    ConvertTask progress = table.tasks[mid];
    progress.progressText = L"42.0%";
    Print("MergeNotification, progress copy mid-batch", rows,
          Measure(repeats, false, [&] { (void)table.MergeNotification(progress); }));
    Print("ClaimNextJob, next queued job mid-batch", rows,
          Measure(repeats, false, [&] { (void)table.ClaimNextJob(claimed); },
                  [&] { SetState(table, mid + 1, Queued); }));
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    std::vector<size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::max(1L, std::atol(argv[i]))));
    if (sizes.empty()) sizes = {1000, 10000, 100000};
    std::printf("sizeof(ConvertTask)=%zu\n", sizeof(ConvertTask));
    for (size_t rows : sizes) RunSize(rows, repeats);
    return 0;
}
