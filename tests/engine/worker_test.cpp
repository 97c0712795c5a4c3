// The workers against the real encoder: probes, conversions, stops and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "engine/app_settings.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/targets.h"
#include "engine/worker.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// TempDir paths are narrow strings, while the job table takes wide ones.
std::wstring W(const std::string& s) { return nek_cppbase::AnsiToWide(s); }

// Substring search across all log lines, for encoder output whose position in the log varies.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A job table with its workers and a loop that merges notifications as the view would.
class Batch {
public:
    // The table and queue are declared before pool_, so they exist when pool_ is built from
    // references to them.
    explicit Batch(const std::string& encoder = ResolveEncoderPath("/nonexistent"), int workers = 2)
        : pool_(table, queue, encoder, workers) {}

    // Merges notifications until pred holds or the timeout passes; returns pred's last value.
    template <class Pred>
    bool PumpUntil(Pred pred, std::chrono::milliseconds timeout = 30s) {
        // A deadline on the steady clock, so changes to the wall clock cannot stretch or cut the
        // wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Sampled before this pass drains the queue, so idle_ reflects a moment no later than
            // the notifications merged in the same pass.
            idle_ = pool_.BusyCount() == 0;
            // Each pass takes the queued notifications with a 20 ms bound and merges them into the
            // table as the view would. Every cell update the merges report is kept in cells for
            // the tests to search.
            for (auto& p : queue.TakeAll(20ms)) {
                MergeResult r = table.MergeNotification(*p);
                cells.insert(cells.end(), r.changes.cells.begin(), r.changes.cells.end());
            }
            if (pred()) return true;
        }
        // Evaluated once more after the deadline, so even a zero timeout reports the current
        // state.
        return pred();
    }

    bool AllProbed(std::chrono::milliseconds timeout = 30s) {
        // Any probe state from Probed onward counts. The rejected-file test below expects
        // ProbeFailed to satisfy this too, so failed probes do not stall the wait.
        return PumpUntil([this] { return Count([](const ConvertTask& t) { return t.probeState >= Probed; }) == table.RowCount(); }, timeout);
    }

    bool AllFinished(std::chrono::milliseconds timeout = 60s) {
        // Done means no worker was busy at the start of the last pass and the table has nothing
        // pending.
        return PumpUntil([this] { return idle_ && !table.AnyPending(); }, timeout);
    }

    template <class F>
    size_t Count(F f) {
        // Worker threads run alongside the test thread, so tasks is scanned only while tasksLock
        // is held.
        nek_cppbase::CNekLockGuard lock(table.tasksLock);
        return static_cast<size_t>(std::count_if(table.tasks.begin(), table.tasks.end(), f));
    }

    JobTable table;
    NotifyQueue queue;
    std::vector<CellUpdate> cells;

private:
    // Starts false, so AllFinished cannot succeed before a pump pass has sampled the pool.
    bool idle_ = false;
    // Declared last, so it is built after table and queue and destroyed before them; the workers
    // go away before the objects they use.
    WorkerPool pool_;
};

// Target 0's mp3 template, with dir as the output folder and mp3 as the extension.
JobSettings Mp3To(const std::string& dir) { return {DefaultTemplateForTarget(0), W(dir), L"mp3"}; }

TEST(Worker, ProbesMediaAndRejectsNonMedia) {
    TempDir dir;
    // A 2-second tone, whose probed duration must read 00:00:02.00 below.
    ASSERT_TRUE(test::GenerateTone(dir.file("tone.wav"), 2.0));
    // Plain text under a video extension: the probe has to judge by content, not by name.
    test::WriteTextFile(dir.file("notes.mp4"), "this is not a video\n");
    Batch batch;
    batch.table.AddJobs({W(dir.file("tone.wav")), W(dir.file("notes.mp4"))});
    ASSERT_TRUE(batch.AllProbed());

    const ConvertTask tone = batch.table.CopyOf(0);
    EXPECT_EQ(tone.probeState, Probed);
    EXPECT_EQ(tone.durationText, L"00:00:02.00");
    EXPECT_TRUE(tone.logLines.empty());

    const ConvertTask notes = batch.table.CopyOf(1);
    EXPECT_EQ(notes.probeState, ProbeFailed);
    EXPECT_EQ(notes.convertState, Failed);
    // A failed probe also marks the conversion Failed. The log starts with the program's own line,
    // followed by the encoder's error text.
    ASSERT_GE(notes.logLines.size(), 2u);
    EXPECT_NE(notes.logLines[0].find("文件类型错误：可能是非音视频文件。"), std::string::npos);
    EXPECT_TRUE(Contains(notes.logLines, "Invalid data found when processing input"));
    // The cell updates sent to the view are checked for both the failed and the successful row.
    EXPECT_NE(std::find(batch.cells.begin(), batch.cells.end(), CellUpdate{1, ColStatus, L"文件错误"}), batch.cells.end());
    EXPECT_NE(std::find(batch.cells.begin(), batch.cells.end(), CellUpdate{0, ColDuration, L"00:00:02.00"}), batch.cells.end());
}

TEST(Worker, ConvertsABatchWithStatusesAndLogs) {
    TempDir dir;
    std::vector<std::wstring> inputs;
    for (int i = 0; i < 3; ++i) {
        const std::string f = dir.file("t" + std::to_string(i) + ".wav");
        // Lengths of 1, 2 and 3 seconds, so each output can be matched to its own input by
        // duration.
        ASSERT_TRUE(test::GenerateTone(f, 1.0 + i));
        inputs.push_back(W(f));
    }
    Batch batch;
    batch.table.AddJobs(inputs);
    ASSERT_TRUE(batch.AllProbed());
    // Starting reports that the controls are locked while the batch runs.
    EXPECT_TRUE(batch.table.StartAll(Mp3To(dir.path())).controlsLocked);
    ASSERT_TRUE(batch.AllFinished());

    for (int i = 0; i < 3; ++i) {
        const ConvertTask t = batch.table.CopyOf(i);
        EXPECT_EQ(t.convertState, Succeeded) << i;
        EXPECT_EQ(t.progressText, L"100%");
        EXPECT_NEAR(test::ProbeDurationSeconds(dir.file("t" + std::to_string(i) + ".mp3")), 1.0 + i, 0.1);
        // queue line, start line, command line, encoder output…, final line
        ASSERT_GE(t.logLines.size(), 4u);
        EXPECT_NE(t.logLines[0].find(" 转换排队中..."), std::string::npos);
        EXPECT_NE(t.logLines[1].find(" 转换已开始..."), std::string::npos);
        EXPECT_NE(t.logLines[2].find(" 转换命令行: "), std::string::npos);
        EXPECT_NE(t.logLines.back().find(" 转换已成功完成"), std::string::npos) << t.logLines.back();
        EXPECT_TRUE(Contains(t.logLines, "\t转换进度=100%"));
        // The stored command line equals the displayed expansion with the output folder filled in.
        EXPECT_EQ(t.commandLine, ExpandCommandTemplate(DefaultTemplateForTarget(0), inputs[static_cast<size_t>(i)], W(dir.path()), L"mp3"));
    }
    // Every row went through queued, started and success in its status column.
    for (int row = 0; row < 3; ++row)
        for (const wchar_t* s : {L"已启动...", L"成功完成"})
            EXPECT_NE(std::find(batch.cells.begin(), batch.cells.end(), CellUpdate{row, ColStatus, s}), batch.cells.end())
                << row;
    EXPECT_FALSE(batch.table.AnyPending());
}

TEST(Worker, HostileFileNamesReachTheEncoderIntact) {
    TempDir dir;
    // Each name holds a blank, a quote, a leading dash, non-ASCII text or shell syntax. Success
    // for every row, and no file named pwned, show that each name reached the encoder as one
    // argument and nothing ran it through a shell.
    const std::vector<std::string> names = {"with blank.wav", "quote\"in name.wav", "-leading dash.wav",
                                            "中文 文件名.wav", "semi;$(touch pwned).wav"};
    std::vector<std::wstring> inputs;
    for (const auto& n : names) {
        // Generated under a plain name and then renamed, so the tone generator never has to handle
        // these names.
        ASSERT_TRUE(test::GenerateTone(dir.file("src.wav"), 1.0));
        ASSERT_EQ(std::rename(dir.file("src.wav").c_str(), dir.file(n).c_str()), 0);
        inputs.push_back(W(dir.file(n)));
    }
    Batch batch;
    batch.table.AddJobs(inputs);
    ASSERT_TRUE(batch.AllProbed());
    batch.table.StartAll(Mp3To(dir.path()));
    ASSERT_TRUE(batch.AllFinished());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(batch.table.CopyOf(static_cast<int>(i)).convertState, Succeeded) << names[i];
        // Strips the four characters of ".wav" to get the expected output name.
        const std::string out = dir.file(names[i].substr(0, names[i].size() - 4) + ".mp3");
        EXPECT_GT(test::ProbeDurationSeconds(out), 0.5) << out;
    }
    struct stat st {};
    // stat fails when no file named pwned exists, so the $(touch pwned) text was never run.
    EXPECT_NE(stat(dir.file("pwned").c_str(), &st), 0);
}

TEST(Worker, TwoRowsOfTheSameFileAreTwoJobs) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    Batch batch;
    // The same path added twice gives two rows.
    batch.table.AddJobs({W(dir.file("a.wav")), W(dir.file("a.wav"))});
    ASSERT_TRUE(batch.AllProbed());
    const JobSettings first = Mp3To(dir.path());
    // Only row 0 is started; row 1 must stay unrequested.
    batch.table.StartSelected({0}, first);
    ASSERT_TRUE(batch.AllFinished());
    EXPECT_EQ(batch.table.CopyOf(0).convertState, Succeeded);
    EXPECT_EQ(batch.table.CopyOf(1).convertRequested, 0);  // untouched by the other row's job
    // The two rows get consecutive ids.
    EXPECT_EQ(batch.table.CopyOf(0).id + 1, batch.table.CopyOf(1).id);
}

TEST(Worker, StopsQueuedAndRunningJobs) {
    TempDir dir;
    // Read at native speed, so the conversion runs for the length of the tone.
    const std::wstring slow =
        L"ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.<OutFileExt>\"";
    std::vector<std::wstring> inputs;
    for (int i = 0; i < 3; ++i) {
        // Thirty seconds at native read speed keeps the first job running long after StopAll, so
        // the stop itself has to end it.
        ASSERT_TRUE(test::GenerateTone(dir.file("s" + std::to_string(i) + ".wav"), 30.0));
        inputs.push_back(W(dir.file("s" + std::to_string(i) + ".wav")));
    }
    // A single worker: row 0 runs while rows 1 and 2 wait in the queue.
    Batch batch(ResolveEncoderPath("/nonexistent"), 1);
    batch.table.AddJobs(inputs);
    ASSERT_TRUE(batch.AllProbed());
    batch.table.StartAll({slow, W(dir.path()), L"mp3"});
    // Any progress text on row 0 shows the encoder is really running before the stop.
    ASSERT_TRUE(batch.PumpUntil([&] { return batch.table.CopyOf(0).progressText.size() > 0; }, 20s));

    // StopAll at once returns the status updates for the rows still queued.
    const ListChanges stop = batch.table.StopAll();
    EXPECT_NE(std::find(stop.cells.begin(), stop.cells.end(), CellUpdate{1, ColStatus, L"停止排队"}), stop.cells.end());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(batch.AllFinished(10s));
    // The running encoder has to end well before its 30 seconds of input would.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

    const ConvertTask running = batch.table.CopyOf(0);
    EXPECT_EQ(running.convertState, Failed);
    // The reason comes last, after the designed stop line.
    ASSERT_GE(running.logLines.size(), 2u);
    EXPECT_NE(running.logLines[running.logLines.size() - 2].find(" 用户已停止转换."), std::string::npos);
    EXPECT_NE(running.logLines.back().find(" 失败原因：用户已停止转换"), std::string::npos);
    // failureReason holds the reason alone, without the timestamped log prefix.
    EXPECT_EQ(running.failureReason, L"用户已停止转换");
    EXPECT_EQ(batch.table.CopyOf(1).convertState, QueueStopped);
    EXPECT_EQ(batch.table.CopyOf(2).convertState, QueueStopped);
    // stopIds is read under stopLock. An empty set after the batch finishes shows every stop
    // request was consumed.
    nek_cppbase::CNekLockGuard lock(batch.table.stopLock);
    EXPECT_TRUE(batch.table.stopIds.empty());
}

TEST(Worker, StopEndsAnEncoderThatPrintsNothing) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    const std::string fifo = dir.file("never.wav");
    // Opening a FIFO for reading blocks until a writer appears, and none ever does, so the encoder
    // waits and prints nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The encoder blocks opening a pipe nobody writes to, silently.
    const std::wstring hang = L"ffmpeg -hide_banner -i \"" + W(fifo) + L"\" -y \"<OutDir>/x.mp3\"";
    Batch batch(ResolveEncoderPath("/nonexistent"), 1);
    batch.table.AddJobs({W(dir.file("a.wav"))});
    ASSERT_TRUE(batch.AllProbed());
    batch.table.StartAll({hang, W(dir.path()), L"mp3"});
    // The state is seen as Running first, and the 300 ms pause gives the process time to reach the
    // blocking open.
    ASSERT_TRUE(batch.PumpUntil([&] { return batch.table.CopyOf(0).convertState == Running; }, 10s));
    std::this_thread::sleep_for(300ms);
    batch.table.StopAll();
    // The stop must end the process within five seconds, with no encoder output to react to.
    ASSERT_TRUE(batch.AllFinished(5s));
    EXPECT_EQ(batch.table.CopyOf(0).convertState, Failed);
}

TEST(Worker, MissingEncoderAndInvalidTemplateFail) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    {
        // An encoder path that does not exist: the probe fails with exactly one log line and no
        // encoder output.
        Batch batch(dir.file("no-such-ffmpeg"), 1);
        batch.table.AddJobs({W(dir.file("a.wav"))});
        ASSERT_TRUE(batch.AllProbed());
        const ConvertTask t = batch.table.CopyOf(0);
        EXPECT_EQ(t.probeState, ProbeFailed);
        ASSERT_EQ(t.logLines.size(), 1u);
        EXPECT_NE(t.logLines[0].find(" ffmpeg不存在"), std::string::npos);
    }
    {
        Batch batch;
        batch.table.AddJobs({W(dir.file("a.wav"))});
        ASSERT_TRUE(batch.AllProbed());
        // A first word of ffmpeg.exe fails IsValidTemplate, so the job fails before any command
        // line is recorded.
        batch.table.StartAll({L"ffmpeg.exe -i \"<InFileDir>/<InFilePre>.<InFileExt>\" x.mp3", W(dir.path()), L"mp3"});
        ASSERT_TRUE(batch.AllFinished());
        const ConvertTask t = batch.table.CopyOf(0);
        EXPECT_EQ(t.convertState, Failed);
        EXPECT_TRUE(t.commandLine.empty());
        ASSERT_GE(t.logLines.size(), 2u);
        EXPECT_NE(t.logLines[t.logLines.size() - 2].find(" 转换错误，已终止"), std::string::npos);
        EXPECT_NE(t.logLines.back().find(" 失败原因："), std::string::npos);
        EXPECT_FALSE(t.failureReason.empty());
    }
}

TEST(Worker, OverlongCommandLineFailsWithALogLine) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    Batch batch(ResolveEncoderPath("/nonexistent"), 1);
    batch.table.AddJobs({W(dir.file("a.wav"))});
    ASSERT_TRUE(batch.AllProbed());
    // About 300,000 characters in one argument, far longer than a command line the system will
    // start. The failure is logged in the next-to-last line.
    const std::wstring huge = L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -metadata title=" +
                              std::wstring(300000, L'x') + L" -y \"<OutDir>/o.mp3\"";
    batch.table.StartAll({huge, W(dir.path()), L"mp3"});
    ASSERT_TRUE(batch.AllFinished());
    const ConvertTask t = batch.table.CopyOf(0);
    EXPECT_EQ(t.convertState, Failed);
    ASSERT_GE(t.logLines.size(), 2u);
    EXPECT_NE(t.logLines[t.logLines.size() - 2].find("命令行过长"), std::string::npos);
}

// Hidden files the conversions of this test process write before publishing.
std::vector<std::string> TemporaryFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Hidden names containing ".part". The test below expects them to end in ".part.mp3".
        if (name.starts_with(".") && name.find(".part") != std::string::npos) found.push_back(name);
    }
    return found;
}

TEST(Worker, RemovingARowOrClosingMidWriteLeavesNoFileBehind) {
    TempDir dir, out;
    const std::wstring slow =
        L"ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.<OutFileExt>\"";
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 30.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("b.wav"), 30.0));
    // An earlier b.mp3 must survive a conversion of b that never completes.
    test::WriteTextFile(out.file("b.mp3"), "an earlier result");
    {
        Batch batch(ResolveEncoderPath("/nonexistent"), 2);
        batch.table.AddJobs({W(dir.file("a.wav")), W(dir.file("b.wav"))});
        ASSERT_TRUE(batch.AllProbed());
        batch.table.StartAll({slow, W(out.path()), L"mp3"});
        // Both encoders are writing their hidden files, under the output's extension.
        ASSERT_TRUE(batch.PumpUntil([&] { return TemporaryFilesIn(out.path()).size() == 2; }, 20s));
        for (const std::string& name : TemporaryFilesIn(out.path())) EXPECT_TRUE(name.ends_with(".part.mp3")) << name;
        EXPECT_FALSE(std::filesystem::exists(out.file("a.mp3")));

        // Removing row 0 must end its encoder and delete its hidden file, leaving only b's.
        batch.table.RemoveRows({0});
        ASSERT_TRUE(batch.PumpUntil([&] { return TemporaryFilesIn(out.path()).size() == 1; }, 5s));
        EXPECT_FALSE(std::filesystem::exists(out.file("a.mp3")));
    }  // the program closes while b is still being written
    // Destroying the batch at the brace above stops b's job. Afterwards no hidden file is left and
    // the earlier b.mp3 is unchanged, so an interrupted conversion never replaces a finished
    // output.
    EXPECT_TRUE(TemporaryFilesIn(out.path()).empty());
    EXPECT_EQ(test::ReadTextFile(out.file("b.mp3")), "an earlier result");
}

}  // namespace
}  // namespace brimsel
