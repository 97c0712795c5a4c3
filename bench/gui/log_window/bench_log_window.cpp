// The conversion log window with a very long log: time to show it, time per live append,
// and the memory the shown log takes. Run by run.sh on the offscreen platform.
// A job keeps the first and the most recent lines of its log (see JobLog), so LINES lines fed
// to the job become what the window shows: all of them when few, otherwise the first lines,
// a note of how many were left out, and the last ones.
//   brimsel_bench_log_window [LINES] [APPENDS]
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/thread.h"
#include "engine/job_table.h"
#include "engine/notify.h"
#include "view/form_show_task_log.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory of this process in MiB.
double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// What a long video conversion collects: the encoder's header, then a progress line every
// half second, each with Brimsel's percentage, and a note of its own now and then.
std::string LogLine(int i) {
    if (i % 1000 == 0) {
        return brimsel::MakeLogLine(L" 转换已开始...");
    }
    char line[200];
    const int seconds = i / 2;
    std::snprintf(line, sizeof line,
                  "frame=%6d fps= 50 q=28.0 size=%8dkB time=%02d:%02d:%02d.%02d bitrate= 812.4kbits/s speed=2.01x    %.1f%%",
                  i * 12, i * 50, seconds / 3600, seconds / 60 % 60, seconds % 60, (i % 2) * 50, i * 100.0 / 100000);
    return line;
}

void Repaint(brimsel::CFormShowTaskLog& window) {
    window.LogEdit()->viewport()->repaint();
    QApplication::processEvents();
}

// Time of one fill as the user meets it: the call itself, the longest single turn of the
// event loop until the last line is in (what a click would wait for), and the total.
struct FillTimes {
    double callMs = 0;
    double longestTurnMs = 0;
    double totalMs = 0;
};

template <typename Start>
FillTimes TimeFill(brimsel::CFormShowTaskLog& window, Start start) {
    FillTimes t;
    const auto begin = Clock::now();
    start();
    window.LogEdit()->viewport()->repaint();
    t.callMs = MsSince(begin);
    t.longestTurnMs = t.callMs;
    while (window.IsFilling()) {
        const auto turn = Clock::now();
        QApplication::processEvents();
        t.longestTurnMs = std::max(t.longestTurnMs, MsSince(turn));
    }
    Repaint(window);
    t.totalMs = MsSince(begin);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int appends = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

    brimsel::JobTable jobs;
    const int row = jobs.AddJobs({L"/media/会议 录像.mkv"});
    const int other = jobs.AddJobs({L"/media/other.wav"});
    jobs.EditRow(row, [&](brimsel::ConvertTask& task) {
        for (int i = 0; i < lines; ++i) task.logLines.push_back(LogLine(i));
        task.commandLine = L"ffmpeg -hide_banner -i \"/media/会议 录像.mkv\" -y \"/media/会议 录像.mp4\"";
        task.progressText = L"50.0%";
        task.convertRequested = 1;
        task.convertState = brimsel::Running;
    });

    QWidget owner;
    owner.resize(1200, 800);
    owner.show();
    auto* window = new brimsel::CFormShowTaskLog(&owner);
    QApplication::processEvents();
    const double rssBefore = RssMiB();

    // How long show row and follow selection hold tasksLock: the copy of the job, made under
    // the lock as CopyOf makes it (the copy is freed later, outside the lock). The first copy
    // takes fresh memory from the system; the later ones (median of nine) reuse what was freed.
    double copyMs[2] = {0, 0};
    {
        std::vector<double> again;
        for (int i = 0; i < 10; ++i) {
            brimsel::ConvertTask copy;
            const auto copyStart = Clock::now();
            {
                nek_cppbase::CNekLockGuard lock(jobs.tasksLock);
                copy = jobs.tasks[static_cast<size_t>(row)];
            }
            (i == 0 ? copyMs[0] : again.emplace_back()) = MsSince(copyStart);
        }
        std::sort(again.begin(), again.end());
        copyMs[1] = again[again.size() / 2];
    }

    // Double click: copy under the lock, fill, first show of the window, first paint.
    const FillTimes show = TimeFill(*window, [&] { window->ShowSelectedRow(jobs, row); });
    const double rssShown = RssMiB();

    // Selecting another row and coming back refills the whole log.
    window->FollowSelectedRow(jobs, other);
    Repaint(*window);
    const FillTimes refill = TimeFill(*window, [&] { window->FollowSelectedRow(jobs, row); });

    // Live appends: the window's part of one notification, painted. The worker's copy (one
    // new line, as NotifyCopy makes it) is prepared outside the clock; the merge into the
    // table is timed on its own, since it runs on the same thread for every notification.
    brimsel::ConvertTask work = jobs.CopyOf(row);
    work.logLines.MarkAllSent();  // the row has these lines already, as after a claim
    const size_t shownLines = work.logLines.size();
    double appendTotal = 0, appendMax = 0, mergeTotal = 0, mergeMax = 0;
    for (int i = 0; i < appends; ++i) {
        work.logLines.push_back(LogLine(lines + i));
        const std::unique_ptr<brimsel::ConvertTask> posted = brimsel::NotifyCopy(work);
        auto t = Clock::now();
        const brimsel::MergeResult merged = jobs.MergeNotification(*posted);
        const double mergeMs = MsSince(t);
        t = Clock::now();
        window->OnTaskMerged(*posted, merged);
        Repaint(*window);
        const double ms = MsSince(t);
        appendTotal += ms;
        appendMax = std::max(appendMax, ms);
        mergeTotal += mergeMs;
        mergeMax = std::max(mergeMax, mergeMs);
    }
    const double rssEnd = RssMiB();
    const int blocks = window->LogEdit()->blockCount();

    // For comparison: the whole log set in one call, which is what the window avoids.
    double oneCallMs = 0;
    {
        QPlainTextEdit plain;
        plain.setLineWrapMode(QPlainTextEdit::NoWrap);
        plain.setUndoRedoEnabled(false);
        plain.resize(900, 500);
        plain.show();
        QApplication::processEvents();
        const auto t = Clock::now();
        QString text;
        for (const auto& l : jobs.CopyOf(row).logLines) {
            text += brimsel::LogLineText(l);
            text += QLatin1Char('\n');
        }
        plain.setPlainText(text);
        plain.viewport()->repaint();
        QApplication::processEvents();
        oneCallMs = MsSince(t);
    }

    size_t logBytes = 0;
    for (const auto& l : work.logLines) logBytes += l.size() + 1;
    std::printf("log lines                 %d fed to the job, %zu kept and shown (%.1f MiB of text)\n", lines,
                shownLines, logBytes / 1048576.0);
    std::printf("copy under tasksLock      %.1f ms first, %.1f ms again (the lock is held that long; inside show "
                "and refill)\n",
                copyMs[0], copyMs[1]);
    std::printf("show (double click)       %.1f ms call, %.1f ms longest event-loop turn, %.0f ms until complete\n",
                show.callMs, show.longestTurnMs, show.totalMs);
    std::printf("refill (selection)        %.1f ms call, %.1f ms longest event-loop turn, %.0f ms until complete\n",
                refill.callMs, refill.longestTurnMs, refill.totalMs);
    std::printf("for comparison: one call  %.0f ms with the user interface held (setPlainText of the whole log)\n",
                oneCallMs);
    std::printf("live append, window       %.3f ms mean, %.3f ms max over %d\n", appendTotal / appends, appendMax, appends);
    std::printf("merge into the table      %.3f ms mean, %.3f ms max (engine, every notification)\n",
                mergeTotal / appends, mergeMax);
    std::printf("memory                    %.0f MiB before, %.0f MiB shown, %.0f MiB after appends\n", rssBefore,
                rssShown, rssEnd);
    // An open window appends what arrives; only a refill brings it back to the job's bound.
    std::printf("lines in the window       %d (%zu shown + %d appended)\n", blocks - 1, shownLines, appends);
    delete window;
    return static_cast<size_t>(blocks - 1) == shownLines + static_cast<size_t>(appends) ? 0 : 1;
}
