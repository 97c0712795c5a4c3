// What brimsel-cli does to files: it never writes over an input or another job's output, never
// leaves a half-written file under a real name, and says why a file failed.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_run.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::TempDir;

// Unlike the other templates here it has no -y, the encoder's switch for overwriting, so refusing
// an existing output is left to the CLI.
const std::string kNoYes =
    "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" \"<OutDir>/<InFilePre>.mp3\"";

using test::Cli;

// brimsel-cli started in another working folder.
int CliIn(const std::string& cwd, const std::vector<std::string>& args, std::string* out) {
    // sh receives cwd as $0 and the CLI with its arguments as $@, so paths are never re-parsed by
    // the shell; exec makes the CLI's exit status the shell's, and relative arguments resolve from
    // cwd.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd, BRIMSEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv, out);
}

using test::Has;

// Hidden files the engine writes before publishing, anywhere under dir.
std::vector<std::string> TemporaryFiles(const std::string& dir) {
    // Returns an empty list when the folder cannot be opened; a temporary file is any name
    // starting with '.' that contains .part.
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder (the album link below) is
        // not walked twice.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& f : TemporaryFiles(path)) found.push_back(f);
        } else if (name[0] == '.' && Has(name, ".part")) {
            found.push_back(path);
        }
    }
    closedir(d);
    return found;
}

// unshare -m needs privileges; where it fails, the tests that mount are skipped.
bool CanMountPrivately() { return test::RunCommand({"unshare", "-m", "true"}) == 0; }

TEST(CliOutputs, TwoInputsNeverWriteOneOutput) {
    TempDir dir, out;
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
    // The 1 s and 2 s tones let the duration tell afterwards which input the shared output came
    // from.
    ASSERT_TRUE(test::GenerateTone(dir.file("a/s.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("b/s.wav"), 2.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("x.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("x.flac"), 2.0));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"one name in two folders", {"-o", out.path(), dir.file("a/s.wav"), dir.file("b/s.wav")}, out.file("s.mp3")},
        {"two workers, one stem", {"-j", "2", "-o", out.path(), dir.file("x.wav"), dir.file("x.flac")},
         out.file("x.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // Status 1 with one job done and the other refused for writing the same output.
        EXPECT_EQ(Cli(c.args, &text), 1) << text;
        EXPECT_TRUE(Has(text, "成功完成")) << text;
        EXPECT_TRUE(Has(text, "另一个任务已在写入同一个输出文件")) << text;
        // One whole file from one input, not a mix or a replaced first result.
        const double seconds = test::ProbeDurationSeconds(c.output);
        // Either length is accepted as long as the file is whole, not a mix of both.
        EXPECT_TRUE(std::abs(seconds - 1.0) < 0.1 || std::abs(seconds - 2.0) < 0.1) << seconds;
        EXPECT_TRUE(TemporaryFiles(out.path()).empty());
    }
    // Without -o each output lands beside its own input.
    std::string text;
    // With no conflict every job succeeds and the status is 0.
    EXPECT_EQ(Cli({dir.file("a/s.wav"), dir.file("b/s.wav")}, &text), 0) << text;
    EXPECT_NEAR(test::ProbeDurationSeconds(dir.file("a/s.mp3")), 1.0, 0.1);
    EXPECT_NEAR(test::ProbeDurationSeconds(dir.file("b/s.mp3")), 2.0, 0.1);
}

TEST(CliOutputs, AnOutputThatIsAnInputIsRefusedHoweverSpelled) {
    TempDir dir;
    const std::string album = dir.file("album");
    ASSERT_EQ(mkdir(album.c_str(), 0755), 0);
    ASSERT_TRUE(test::GenerateTone(album + "/song.wav", 1.0));
    // song.mp3 is made by the encoder directly, so the CLI never wrote it.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-i", album + "/song.wav", album + "/song.mp3"}), 0);
    ASSERT_EQ(symlink(album.c_str(), dir.file("link").c_str()), 0);
    // hard.wav and song.mp3 are one file under two names.
    ASSERT_EQ(link((album + "/song.mp3").c_str(), (album + "/hard.wav").c_str()), 0);
    const std::string song = test::ReadTextFile(album + "/song.mp3");
    const std::string toSong =
        "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/song.mp3\"";
    struct Case {
        const char* name;
        std::string cwd;
        std::vector<std::string> args;
        std::string reason;
    };
    // The first five cases put the output on song.mp3 itself; the last scans album, where song.wav
    // would be written onto song.mp3, which is also an input in the list.
    const std::vector<Case> cases = {
        {"-o .", album, {"-t", "mp3", "-o", ".", "song.mp3"}, "输出文件就是输入文件"},
        {"-o the folder's full path", dir.path(), {"-t", "mp3", "-o", album, album + "/song.mp3"}, "输出文件就是输入文件"},
        {"-o folder/.", dir.path(), {"-t", "mp3", "-o", "album/.", "album/song.mp3"}, "输出文件就是输入文件"},
        {"-o a symbolic link to the folder", dir.path(), {"-t", "mp3", "-o", "link", "album/song.mp3"},
         "输出文件就是输入文件"},
        {"a hard link of the output as input", album, {"--template", toSong, "hard.wav"}, "输出文件就是输入文件"},
        {"x.wav beside the user's own x.mp3", dir.path(), {"-t", "mp3", "album"}, "列表中另一个文件的输入文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(CliIn(c.cwd, c.args, &text), 1) << text;
        EXPECT_TRUE(Has(text, c.reason)) << text;
        // In every case the existing song.mp3 stays byte for byte.
        EXPECT_EQ(test::ReadTextFile(album + "/song.mp3"), song);
        EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
    }
}

TEST(CliOutputs, OutputFoldersAreCreatedOrTheReasonIsShown) {
    TempDir dir;
    // Quotes, apostrophes and a non-ASCII character in the name test how the path is passed to the
    // encoder.
    ASSERT_TRUE(test::GenerateTone(dir.file("a 'b' \"c\" 歌.wav"), 1.0));
    const std::string input = dir.file("a 'b' \"c\" 歌.wav");
    std::string text;
    // Both missing levels of new/deeper are created.
    EXPECT_EQ(Cli({"-o", dir.file("new/deeper"), input}, &text), 0) << text;
    EXPECT_NEAR(test::ProbeDurationSeconds(dir.file("new/deeper/a 'b' \"c\" 歌.mp3")), 1.0, 0.1);

    // A folder that can never be made (a file stands in its way) fails the job, not the batch.
    test::WriteTextFile(dir.file("blocker"), "x");
    // Without -o the output folder is the input's, so blocker would have to become a folder while
    // it is a file.
    const std::string underFile =
        "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/blocker/x.mp3\"";
    EXPECT_EQ(Cli({"--template", underFile, input}, &text), 1) << text;
    EXPECT_TRUE(Has(text, "文件或文件夹不存在")) << text;
    // The file in the way is left untouched.
    EXPECT_EQ(test::ReadTextFile(dir.file("blocker")), "x");
    EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
}

TEST(CliOutputs, FullOrReadOnlyDiskLeavesNothingBehind) {
    // The tmpfs mount needs its own mount namespace.
    if (!CanMountPrivately()) GTEST_SKIP() << "no private mounts here";
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("long.wav"), 5.0));
    const std::string mnt = dir.file("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    // The small file system lives only as long as the shell that mounted it: list it from there.
    const std::string script =
        "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && \"$3\" --template \"$4\" \"$5\"; rc=$?; "
        "echo \"files:$(ls -A \"$2\")\"; exit $rc";
    const std::string intoMount =
        "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/mnt/<InFilePre>.wav\"";
    struct Case {
        const char* options;
        const char* reason;
    };
    for (const Case& c : {Case{"size=128k", "磁盘空间不足"}, Case{"ro", "文件系统只读"}}) {
        SCOPED_TRACE(c.options);
        std::string text;
        // After "sh" as $0, the positional parameters are the mount options, mount point, CLI,
        // template and input; a 128 KiB tmpfs is too small for the converted file, and ro refuses
        // any write.
        EXPECT_EQ(test::RunCommand({"unshare", "-m", "sh", "-c", script, "sh", c.options, mnt, BRIMSEL_CLI,
                                    intoMount, dir.file("long.wav")},
                                   &text),
                  1)
            << text;
        EXPECT_TRUE(Has(text, c.reason)) << text;
        // Nothing after the colon: neither a final nor a hidden temporary file was left on the
        // mount.
        EXPECT_TRUE(Has(text, "files:\n")) << text;
    }
}

TEST(CliOutputs, WithoutYesAnExistingOutputIsNeverReplaced) {
    TempDir dir, out;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("b.wav"), 1.0));
    test::WriteTextFile(out.file("a.mp3"), "the user's own file");
    std::string text;
    // Status 1: a.wav fails because a.mp3 exists, while b.wav still converts.
    EXPECT_EQ(Cli({"--template", kNoYes, "-o", out.path(), dir.file("a.wav"), dir.file("b.wav")}, &text), 1) << text;
    EXPECT_TRUE(Has(text, "输出文件已存在")) << text;
    EXPECT_EQ(test::ReadTextFile(out.file("a.mp3")), "the user's own file");
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("b.mp3")), 1.0, 0.1);  // published without replacing
    EXPECT_TRUE(TemporaryFiles(out.path()).empty());
}

TEST(CliOutputs, CommandsWithoutOnePlainOutputRunAsBefore) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateVideo(dir.file("v.mp4"), 1.0));
    std::string text;
    // An encoder writing to no file (-f null -) runs without the output checks.
    EXPECT_EQ(Cli({"--template", "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -f null -",
                   dir.file("v.mp4")},
                  &text),
              0)
        << text;
    // A numbered pattern names many outputs, not one plain file, and also runs.
    EXPECT_EQ(Cli({"--template",
                   "ffmpeg -hide_banner -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/f%03d.png\"",
                   dir.file("v.mp4")},
                  &text),
              0)
        << text;
    // The first and tenth frame exist, so the pattern was expanded by the encoder rather than
    // taken as one name.
    EXPECT_EQ(access(dir.file("f001.png").c_str(), F_OK), 0);
    EXPECT_EQ(access(dir.file("f010.png").c_str(), F_OK), 0);
}

TEST(CliOutputs, ReasonsForOrdinaryFailuresAreInTheSummary) {
    TempDir dir;
    // testsrc gives video only, so the mp3 job below has no stream to write.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-y",
                                dir.file("silent.mp4")}),
              0);
    ASSERT_TRUE(test::GenerateTone(dir.file("t.wav"), 1.0));
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Each reason is one the encoder's failure is expected to map to.
    const std::vector<Case> cases = {
        {{"-t", "mp3", dir.file("silent.mp4")}, "输入文件中没有可输出的音视频流"},
        {{"-t", "mid", dir.file("t.wav")}, "此编码器不支持该输出格式或编码"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Cli(c.args, &text), 1) << text;
        EXPECT_TRUE(Has(text, c.reason)) << text;
        EXPECT_TRUE(TemporaryFiles(dir.path()).empty());
    }
}

TEST(CliOutputs, AStoppedRunKeepsTheEarlierOutput) {
    TempDir dir, out;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 20.0));
    std::string text;
    // A first full run leaves the output that the stopped run must not touch.
    ASSERT_EQ(Cli({"-o", out.path(), dir.file("a.wav")}, &text), 0) << text;
    const std::string earlier = test::ReadTextFile(out.file("a.mp3"));

    const std::string log = dir.file("log.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output goes to a file so its messages can be read after it ends.
        freopen(log.c_str(), "w", stdout);
        // -re reads input at its real rate, so the 20 s tone keeps the encoder writing long enough
        // to be stopped mid-file.
        execl(BRIMSEL_CLI, BRIMSEL_CLI, "-o", out.path().c_str(), "--template",
              "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp3\"",
              dir.file("a.wav").c_str(), nullptr);
        // _exit skips the parent's copied test state; 127 marks a failed exec.
        _exit(127);
    }
    // Stopped while the encoder is writing its hidden file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the hidden file appears, or up to 20 s.
    while (TemporaryFiles(out.path()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(TemporaryFiles(out.path()).empty());
    // Gives the encoder time to put data in the hidden file before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // 130 is the status the CLI ends with after the interrupt.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(Has(test::ReadTextFile(log), "用户已停止转换"));
    // The interrupted run neither replaced nor damaged the earlier output.
    EXPECT_EQ(test::ReadTextFile(out.file("a.mp3")), earlier);
    EXPECT_TRUE(TemporaryFiles(out.path()).empty());
}

}  // namespace
}  // namespace brimsel
