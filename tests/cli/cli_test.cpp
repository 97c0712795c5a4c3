// brimsel-cli as scripts use it: exit status, summary, logs, bad input and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::TempDir;

using test::Cli;

using test::Has;

// Two tones are converted to m4a with two jobs at once. The non-ASCII name must reach the output
// unchanged, and each duration must match its tone within 0.1 s.
TEST(Cli, ConvertsAFolderAndReportsEachFile) {
    TempDir dir, out;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("b 中文.wav"), 2.0));
    std::string text;
    EXPECT_EQ(Cli({"-t", "m4a", "-o", out.path(), "-j", "2", dir.path()}, &text), 0) << text;
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("a.m4a")), 1.0, 0.1);
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("b 中文.m4a")), 2.0, 0.1);
    // Plain lines when stdout is not a terminal, then the summary table.
    EXPECT_TRUE(Has(text, "成功完成  " + dir.file("a.wav"))) << text;
    EXPECT_TRUE(Has(text, "媒体时长"));
    EXPECT_TRUE(Has(text, "00:00:02.00"));
    // The captured output is not a terminal, so no ANSI escape sequence may appear.
    EXPECT_FALSE(Has(text, "\x1b["));
}

TEST(Cli, FailedFilesGiveStatusOneAndTheirLogs) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("good.wav"), 1.0));
    test::WriteTextFile(dir.file("fake.mp4"), "not media");
    std::string text;
    // --log FAILED prints a block headed by "==== path" only for failed inputs: there must be one
    // for fake.mp4 and none for good.wav.
    EXPECT_EQ(Cli({"--log", "FAILED", dir.file("good.wav"), dir.file("fake.mp4")}, &text), 1);
    EXPECT_TRUE(Has(text, "文件错误"));
    EXPECT_TRUE(Has(text, "==== " + dir.file("fake.mp4")));
    EXPECT_TRUE(Has(text, "文件类型错误：可能是非音视频文件。"));
    EXPECT_FALSE(Has(text, "==== " + dir.file("good.wav")));
    // Without -o the output lands beside the first file.
    EXPECT_GT(test::ProbeDurationSeconds(dir.file("good.mp3")), 0.5);
}

TEST(Cli, RecursiveFolderOrderFollowsFullPaths) {
    TempDir dir, out;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(test::GenerateTone(dir.file("z.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("sub/a.wav"), 1.0));
    std::string oneLevel, tree;
    // The first run, without -r, must not list sub/a.wav. The second run, with -r, takes the
    // subfolder too.
    EXPECT_EQ(Cli({"-t", "wav", "-o", out.path(), "--template",
                   "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>-c.flac\"",
                   dir.path()},
                  &oneLevel),
              0);
    EXPECT_FALSE(Has(oneLevel, "sub/a.wav"));
    EXPECT_EQ(Cli({"-r", "-t", "flac", "-o", out.path(), dir.path()}, &tree), 0) << tree;
    // The summary lists the jobs in list order; the live lines above it follow the probes' timing.
    EXPECT_LT(tree.rfind(dir.file("sub/a.wav")), tree.rfind(dir.file("z.wav")));
}

TEST(Cli, BadInputIsRefusedWithStatusTwo) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case must exit with status 2 and print its message. The two -o cases use a file as the
    // output folder, once directly and once as a parent.
    const std::vector<Case> cases = {
        {{"-t", "xyz", dir.file("a.wav")}, "未知的转换目标"},
        {{"-t", "22", dir.file("a.wav")}, "未知的转换目标"},
        {{"--template", "sox in.wav out.mp3", dir.file("a.wav")}, "命令行存在错误"},
        {{dir.file("missing.wav")}, "路径不存在"},
        {{"-o", dir.file("a.wav/sub"), dir.file("a.wav")}, "输出目录不存在或不可写"},
        {{"-o", dir.file("a.wav"), dir.file("a.wav")}, "输出目录不存在或不可写"},
        {{"-j", "0", dir.file("a.wav")}, "-j"},
        {{"--bogus", dir.file("a.wav")}, "未知的选项"},
        {{}, "没有指定要转换的文件"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Cli(c.args, &text), 2) << c.message;
        EXPECT_TRUE(Has(text, c.message)) << text;
    }
}

TEST(Cli, InterruptStopsEverythingAndReportsWhatIsDone) {
    TempDir dir;
    // Three 30-second tones, paced by -re with -j 1, keep one conversion running long enough to
    // interrupt it.
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(test::GenerateTone(dir.file(n), 30.0));
    const std::string outPath = dir.file("out.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // stdout goes to a file so the parent can poll it for the started line.
        freopen(outPath.c_str(), "w", stdout);
        execl(BRIMSEL_CLI, BRIMSEL_CLI, "-j", "1", "--template",
              "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp3\"",
              dir.file("a.wav").c_str(), dir.file("b.wav").c_str(), dir.file("c.wav").c_str(), nullptr);
        _exit(127);
    }
    // Wait until the first conversion runs, then press Ctrl-C once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Has(test::ReadTextFile(outPath), "已启动") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program must exit within 3 seconds of the signal, even though the running encoder still
    // had most of its tone left.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string text = test::ReadTextFile(outPath);
    EXPECT_TRUE(Has(text, "错误")) << text;
    EXPECT_TRUE(Has(text, "停止排队") || Has(text, "未转换")) << text;
    // No encoder outlives the program.
    std::string ps;
    // pgrep -f matches whole command lines. Any process still naming the temp folder is printed,
    // and the result must be empty.
    test::RunCommand({"pgrep", "-f", dir.path()}, &ps);
    EXPECT_TRUE(ps.empty()) << ps;
}

TEST(Cli, RenameModeIsReachable) {
    TempDir dir;
    test::WriteTextFile(dir.file("x1.txt"), "1");
    std::string text;
    // The rename subcommand with --dry-run must print the new name x1.txt.log and exit 0.
    EXPECT_EQ(Cli({"rename", "--dry-run", "--old", "<1:X{0,}>", "--new", "<1:>.log", dir.file("x1.txt")}, &text), 0)
        << text;
    EXPECT_TRUE(Has(text, "x1.txt.log")) << text;
}

}  // namespace
}  // namespace brimsel
