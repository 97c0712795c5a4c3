// brimsel-cli on odd inputs, under signals and under resource limits, with the real encoder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

using test::Has;

using test::Cli;

// stat follows links, so a link counts when its target exists.
bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Each odd input with the status it must end in; the files that look alike (decoys) must not
// be what gets converted.
TEST(CliRobustness, OddInputsEndAtOnceAndTheExactFileIsConverted) {
    TempDir dir, out;
    // Opening a FIFO to read waits for a writer, so this input tests that the job ends at once.
    const std::string fifo = dir.file("b.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("s.wav");
    // Binding creates a socket file named s.wav.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and one byte is kept back, so the path stays terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // A backslash is a file-name character here: x\y.wav is not x/y.wav.
    ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
    ASSERT_TRUE(test::GenerateTone(dir.file("x\\y.wav"), 1.0));
    // x/y.wav is a decoy with a different length, 3 s against 1 s.
    ASSERT_TRUE(test::GenerateTone(dir.file("x/y.wav"), 3.0));
    // An undecodable byte must reach the encoder as it is, not as U+FFFD.
    ASSERT_TRUE(test::GenerateTone(dir.file("bad\xff.wav"), 1.5));
    // The decoy holds the replacement character's bytes in place of the raw 0xff.
    ASSERT_TRUE(test::GenerateTone(dir.file("bad\xEF\xBF\xBD.wav"), 3.0));
    // A macro inside a file name is never expanded again.
    ASSERT_TRUE(test::GenerateTone(dir.file("<OutFileExt>.wav"), 1.2));
    // The decoy is what the name would become if the macro were expanded to the output extension.
    ASSERT_TRUE(test::GenerateTone(dir.file("mp3.wav"), 3.0));
    // Metadata quoting the statistics words is no completion.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=2", "-metadata",
                                "title=video: audio: subtitle: size= time=00:00:01.00 bitrate= speed=", "-y",
                                dir.file("title.wav")}),
              0);

    // Distinct durations let the probe tell the exact input from its decoy.
    const struct {
        std::string input;
        std::string status;
        std::string output;  // expected output file, empty when none
        double seconds;
    } cases[] = {
        {fifo, "文件错误", "", 0},
        {socketPath, "文件错误", "", 0},
        {"/dev/null", "文件错误", "", 0},
        {dir.file("x\\y.wav"), "成功完成", out.file("x\\y.mp3"), 1.0},
        {dir.file("bad\xff.wav"), "成功完成", out.file("bad\xff.mp3"), 1.5},
        {dir.file("<OutFileExt>.wav"), "成功完成", out.file("<OutFileExt>.mp3"), 1.2},
        {dir.file("title.wav"), "成功完成", out.file("title.mp3"), 2.0},
    };
    std::vector<std::string> args = {"-j", "1", "-o", out.path(), "--log", "FAILED"};
    for (const auto& c : cases) args.push_back(c.input);
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    // Status 1 because the three odd inputs fail while the others succeed.
    EXPECT_EQ(Cli(args, &text), 1) << text;
    // The FIFO must not hold the run open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // The socket stays bound for the whole run.
    close(sock);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_TRUE(Has(text, c.status + "  " + c.input)) << text;
        if (!c.output.empty()) {
            EXPECT_NEAR(test::ProbeDurationSeconds(c.output), c.seconds, 0.1);
        }
    }
    // The reasons say what each odd input is.
    EXPECT_TRUE(Has(text, "命名管道")) << text;
    EXPECT_TRUE(Has(text, "套接字")) << text;
    EXPECT_TRUE(Has(text, "设备文件")) << text;
    // Nothing was converted from the look-alikes.
    for (const char* decoy : {"y.mp3", "mp3.mp3", "bad\xEF\xBF\xBD.mp3", "b.mp3"})
        EXPECT_FALSE(FileExists(out.file(decoy))) << decoy;
}

TEST(CliRobustness, PermissionProblemsAreNamed) {
    // Root is not held back by permission bits, so the checks would not hold.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("tree/closed").c_str(), 0755), 0);
    ASSERT_TRUE(test::GenerateTone(dir.file("locked/a.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("tree/b.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("tree/closed/c.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("unreadable.wav"), 1.0));
    chmod(dir.file("unreadable.wav").c_str(), 0);
    chmod(dir.file("locked").c_str(), 0);
    // Mode 0 on a folder stops listing it and reaching anything inside.
    chmod(dir.file("tree/closed").c_str(), 0);
    std::string text;
    // The file cannot even be looked at, and the error must name permissions rather than a missing
    // path.
    EXPECT_EQ(Cli({dir.file("locked/a.wav")}, &text), 2);
    EXPECT_TRUE(Has(text, "权限不足")) << text;
    EXPECT_FALSE(Has(text, "路径不存在")) << text;
    // Status 1: b.wav converts, while the closed folder is skipped with a message and the
    // unreadable file fails with its reason.
    EXPECT_EQ(Cli({"-r", "--log", "FAILED", dir.file("tree"), dir.file("unreadable.wav")}, &text), 1);
    EXPECT_TRUE(Has(text, "无法读取目录，已跳过: " + dir.file("tree/closed"))) << text;
    EXPECT_TRUE(Has(text, "权限不足，无法读取输入文件")) << text;
    // Restored so the temporary folder can be removed.
    chmod(dir.file("locked").c_str(), 0755);
    chmod(dir.file("tree/closed").c_str(), 0755);
}

class CliSignals : public ::testing::Test {
protected:
    // Starts a slow conversion (-re) and waits until its encoder runs.
    pid_t StartSlowBatch() {
        // Two 30 s tones with -re and one worker keep a conversion running well past the signal.
        for (const char* n : {"a.wav", "b.wav"}) EXPECT_TRUE(test::GenerateTone(dir.file(n), 30.0));
        outPath = dir.file("out.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            // 126 marks a failed redirect, 127 a failed exec.
            if (!freopen(outPath.c_str(), "w", stdout)) _exit(126);
            execl(BRIMSEL_CLI, BRIMSEL_CLI, "-j", "1", "--template",
                  "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp3\"",
                  dir.file("a.wav").c_str(), dir.file("b.wav").c_str(), nullptr);
            _exit(127);
        }
        // Waits up to 20 s for the started message, then 300 ms for the encoder to launch.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!Has(test::ReadTextFile(outPath), "已启动") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(EncoderAlive());
        return pid;
    }

    bool EncoderAlive() {
        std::string ps;
        // Matching the temporary folder in the command line counts only this test's encoders.
        test::RunCommand({"pgrep", "-f", "ffmpeg.*" + dir.path()}, &ps);
        return !ps.empty();
    }

    TempDir dir;
    std::string outPath;
};

TEST_F(CliSignals, KilledOutrightLeavesNoEncoder) {
    const pid_t pid = StartSlowBatch();
    // SIGKILL cannot be caught, so the encoder must end without any help from the CLI.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Gives the encoder time to notice that its parent is gone.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(EncoderAlive());
}

TEST_F(CliSignals, HangupStopsTheBatchLikeTerminate) {
    const pid_t pid = StartSlowBatch();
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    ASSERT_TRUE(WIFEXITED(status));
    // A hangup ends the batch as a normal exit with 130, within 3 s, with the encoder stopped.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_FALSE(EncoderAlive());
}

TEST(CliRobustness, AReaderThatGoesAwayDoesNotEndTheBatch) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // like `| head` that has already quit
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output is the pipe whose read end is already closed.
        dup2(fds[1], 1);
        execl(BRIMSEL_CLI, BRIMSEL_CLI, dir.file("a.wav").c_str(), nullptr);
        _exit(127);
    }
    // The parent drops its write end so only the child holds one.
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A write to the closed pipe must not end the CLI by signal.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NEAR(test::ProbeDurationSeconds(dir.file("a.mp3")), 1.0, 0.1);
}

TEST(CliRobustness, LowDescriptorLimitGivesReasonsNotACrash) {
    TempDir dir;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(test::GenerateTone(dir.file(n), 1.0));
    // A descriptor limit of 8 or 12 with two workers makes opening files fail partway.
    for (const char* limit : {"--nofile=8", "--nofile=12"}) {
        SCOPED_TRACE(limit);
        std::string text;
        const int rc = test::RunCommand({"prlimit", limit, BRIMSEL_CLI, "-j", "2", "--log", "FAILED", dir.file("a.wav"),
                                         dir.file("b.wav"), dir.file("c.wav")},
                                        &text);
        // Status 0 or 1 only; a crash or a signal would give another.
        EXPECT_TRUE(rc == 0 || rc == 1) << rc << "\n" << text;
        // Every failed file says why, with the system's words.
        if (rc == 1) {
            // The system's text for running out of descriptors is passed on.
            EXPECT_TRUE(Has(text, "Too many open files")) << text;
        }
    }
}

}  // namespace
}  // namespace brimsel
