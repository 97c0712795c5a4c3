// Odd inputs, a probe that never answers, and the verdict of a run taken from the exit status.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base/text.h"
#include "engine/app_settings.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/worker.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Converts a narrow path with AnsiToWide, since the task's path fields are wide strings.
std::wstring W(const std::string& s) { return nek_cppbase::AnsiToWide(s); }

// True when any log line of the task contains part.
bool LogHas(const ConvertTask& t, const std::string& part) {
    for (const std::string& line : t.logLines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A stand-in encoder: a shell script with the given body.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    test::WriteTextFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// table and queue are declared before worker, so they are constructed first and the worker is
// given references to live members.
struct StepRig {
    explicit StepRig(const std::string& encoder) : worker(table, queue, encoder) {}
    JobTable table;
    NotifyQueue queue;
    CConvertTaskThrd worker;
};

TEST(Robustness, OnlyRegularFilesAreProbed) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder.mp3").c_str(), 0755), 0);
    const std::string socketPath = dir.file("sock.wav");
    // Binding a Unix socket to socketPath creates a socket entry in the directory; it is closed at
    // the end.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The link points at the FIFO, so the probe has to follow it and report the FIFO's reason.
    ASSERT_EQ(symlink(fifo.c_str(), dir.file("link-to-pipe.wav").c_str()), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo, "命名管道"},
        {dir.file("link-to-pipe.wav"), "命名管道"},  // links are followed
        {socketPath, "套接字"},
        {dir.file("folder.mp3"), "文件夹"},
        {"/dev/null", "设备文件"},
        {dir.file("gone.wav"), "不存在"},
    };
    // The real encoder would block for good on the pipe: the check must come first.
    StepRig rig(ResolveEncoderPath("/nonexistent"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ConvertTask job;
        job.inputPath = W(c.path);
        const auto start = std::chrono::steady_clock::now();
        rig.worker.ProbeStep(job);
        // Each rejection must come within 2 s, without waiting on the file.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(job.probeState, ProbeFailed);
        EXPECT_TRUE(LogHas(job, c.reason)) << job.logLines.back();
    }
    close(sock);
}

TEST(Robustness, AProbeThatNeverAnswersFailsAfterItsTimeLimit) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    // exec replaces the shell with sleep 30, so the probe gets no output; with probeTimeLimit at
    // 300 ms it must end well under the 3-second bound.
    StepRig rig(Script(dir, "hang", "exec sleep 30"));
    rig.worker.probeTimeLimit = 300ms;
    ConvertTask job;
    job.inputPath = W(dir.file("a.wav"));
    const auto start = std::chrono::steady_clock::now();
    rig.worker.ProbeStep(job);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(job.probeState, ProbeFailed);
    EXPECT_TRUE(LogHas(job, "超时")) << job.logLines.back();
}

TEST(Robustness, TheVerdictFollowsTheExitStatus) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    // A Duration line and a final statistics line such as the encoder prints; %% is printf's
    // escape for a literal %.
    const std::string stats =
        "printf '  Duration: 00:00:01.00, start: 0.000000, bitrate: 705 kb/s\\n"
        "video:0kB audio:16kB subtitle:0kB other streams:0kB muxing overhead: 0.1%%\\n'";
    // eval expands ${$#} to the last argument, the output path, and writes data there so the
    // output file exists.
    const std::string writeLast = "eval last=\\${$#}; printf data > \"$last\"";
    // Status 0 alone is not enough, since a quiet run also needs its output file; a kill or a
    // nonzero status fails even after statistics were printed.
    const struct {
        const char* name;
        std::string body;
        TaskState state;
        const char* logPart;
    } cases[] = {
        {"statistics and status 0", stats + "\n" + writeLast + "\nexit 0", Succeeded, "转换已成功完成"},
        {"statistics, then killed", stats + "\n" + writeLast + "\nkill -9 $$", Failed, "ffmpeg被信号终止: 9"},
        {"statistics, then status 1", stats + "\n" + writeLast + "\nexit 1", Failed, "ffmpeg退出状态: 1"},
        {"quiet run that wrote its file", writeLast + "\nexit 0", Succeeded, "转换已成功完成"},
        {"quiet run without a file", "exit 0", Failed, "转换错误，已终止"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // n names each script, and after the increment each output file, so no two cases share a
        // file.
        StepRig rig(Script(dir, "enc" + std::to_string(n++), c.body));
        ConvertTask job;
        job.id = 1;
        job.inputPath = W(dir.file("a.wav"));
        job.commandTemplate = L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/out" +
                              std::to_wstring(n) + L".mp3\"";
        job.outputDir = W(dir.path());
        rig.worker.ConvertStep(job);
        EXPECT_EQ(job.convertState, c.state);
        EXPECT_TRUE(LogHas(job, c.logPart)) << job.logLines.back();
        if (c.state == Succeeded) {
            EXPECT_EQ(job.progressText, L"100%");
        }
    }
}

TEST(Robustness, AnEncoderThatCannotStartGivesTheSystemsReason) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    // Present but not executable: the start fails with the system's reason, not an empty log.
    const std::string encoder = dir.file("ffmpeg");
    test::WriteTextFile(encoder, "not a program");
    chmod(encoder.c_str(), 0644);
    // With euid 0 the file may still be executable; access decides whether the test is skipped.
    if (geteuid() == 0 && access(encoder.c_str(), X_OK) == 0) GTEST_SKIP() << "root may execute anything";
    StepRig rig(encoder);
    ConvertTask job;
    job.inputPath = W(dir.file("a.wav"));
    rig.worker.ProbeStep(job);
    EXPECT_EQ(job.probeState, ProbeFailed);
    // The log must carry the system's error text for the failed start, here the EACCES message.
    EXPECT_TRUE(LogHas(job, "无法启动ffmpeg: Permission denied")) << (job.logLines.empty() ? "" : job.logLines.back());
}

}  // namespace
}  // namespace brimsel
