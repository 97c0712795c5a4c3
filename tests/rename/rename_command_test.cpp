/*
 * Drives the rename command-line entry point end to end on real temporary folders, capturing its
 * exit status and both output streams through RunCli. The tests cover dry runs, real renames with
 * a report per file, usage errors, refusal of control characters in new names, undo of the last
 * batch across separate runs, and recovery of a batch that was killed. The undo and recovery tests
 * install ScopedStateHome so the command keeps its records in a private XDG_STATE_HOME. Two tests
 * fork a child and end it with a signal, then check that every file is either fully renamed or
 * fully restored.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <set>
#include <sstream>
#include <string>

#include "cli/rename_command.h"
#include "rename/rename_batch.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// Result of one command call: the exit status and everything written to the out and err streams.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command in-process with string streams in place of the terminal, so tests can compare
// the exact text it prints.
CliRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunRenameCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// Bare file names directly inside folder. A set is used so comparisons do not depend on directory
// order.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A state folder of the test's own, so that batches stranded by other tests are not recovered.
class ScopedStateHome {
public:
    // Saves the current XDG_STATE_HOME, or an empty string when it is unset, then points the
    // variable at the private folder for the object's lifetime.
    ScopedStateHome() : previous_(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
        setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    }
    // Puts back the value saved at construction.
    ~ScopedStateHome() { setenv("XDG_STATE_HOME", previous_.c_str(), 1); }

private:
    // Declared before previous_, so it is constructed first, and its path is what the constructor
    // exports.
    TempDir dir_;
    std::string previous_;
};

// Captures 1–2 digits, the literal xy, 1–2 digits, a dot, 1–2 digits, at most one non-digit, and
// then the rest of the name. For example, 7xy9.6数学.mp3 gives 1=7, 2=9, 3=6, 4=数 and 5=学.mp3.
const char* const kOld = "<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>";
// Pads placeholders 1–3 to two digits with '0' and pads the sequence number Q to three digits. For
// example, 7xy9.6数学.mp3 at position 2 becomes 07_20220906_高级中学002_数学.mp3.
const char* const kNew = "<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>";

TEST(RenameCommandTest, DryRunPrintsButLeavesFilesAlone) {
    TempDir dir;
    WriteTextFile(dir.file("8xy9.15语文.mp3"), "");
    WriteTextFile(dir.file("7xy9.6数学.mp3"), "");
    // The sequence number is the position on the command line, not the sorted order.
    CliRun run = RunCli({"--dry-run", "--old", kOld, "--new", kNew, dir.file("8xy9.15语文.mp3"),
                      dir.file("7xy9.6数学.mp3")});
    // Both names match the rule, so the status is 0. Any err text is shown if the check fails.
    EXPECT_EQ(run.status, 0) << run.err;
    // Each line gives the full old path, an arrow, and only the new file name.
    EXPECT_EQ(run.out, dir.file("8xy9.15语文.mp3") + " → 08_20220915_高级中学001_语文.mp3\n" +
                           dir.file("7xy9.6数学.mp3") + " → 07_20220906_高级中学002_数学.mp3\n");
    // An unchanged folder listing proves the dry run moved nothing.
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"8xy9.15语文.mp3", "7xy9.6数学.mp3"}));
}

TEST(RenameCommandTest, RenamesAndReportsFilesThatCannotBe) {
    TempDir dir;
    WriteTextFile(dir.file("12xy10.3物理.mp3"), "");
    WriteTextFile(dir.file("readme.txt"), "");
    // The joined --old=… and --new=… forms are accepted as well as separate arguments.
    CliRun run = RunCli({"--old=" + std::string(kOld), "--new=" + std::string(kNew),
                      dir.file("12xy10.3物理.mp3"), dir.file("readme.txt")});
    // One file matched and was renamed, but the other did not match, and that alone makes the
    // status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.file("12xy10.3物理.mp3") + " → 12_20221003_高级中学001_物理.mp3\n" +
                           dir.file("readme.txt") + ": 文件名与规则不匹配\n");
    // The file that did not match stays where it was, and the matched one carries its new name.
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"12_20221003_高级中学001_物理.mp3", "readme.txt"}));

    // The "--" argument ends option parsing. <1:X{0,}> captures the whole name, so old_<1:> turns
    // readme.txt into old_readme.txt.
    CliRun all = RunCli({"--old", "<1:X{0,}>", "--new", "old_<1:>", "--", dir.file("readme.txt")});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("old_readme.txt")));
}

TEST(RenameCommandTest, DryRunReportsAConflictWithExitStatusOne) {
    TempDir dir;
    WriteTextFile(dir.file("a"), "");
    WriteTextFile(dir.file("b"), "");
    CliRun run = RunCli({"--dry-run", "--old", "<1:X{0,}>", "--new", "same", dir.file("a"),
                      dir.file("b")});
    // Both files would get the name "same". A dry run still detects the clash, reports it on out
    // against the line it collides with, and exits with status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(": 与第2行的新文件名冲突"), std::string::npos) << run.out;
}

TEST(RenameCommandTest, UsageErrorsExitTwo) {
    // One malformed argument list, paired with text that its error message must contain.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--new", "x", "f"}, "缺少 --old"},
        {{"--old", "x", "f"}, "缺少 --new"},
        {{"--old", "x", "--new"}, "--new 需要一个规则"},
        {{"--old", "x", "--new", "y"}, "没有指定要改名的文件"},
        {{"--old", "x<1:N", "--new", "y", "f"}, "--old: 旧文件名匹配规则格式错误"},
        {{"--old", "x", "--new", "<1:0{2>", "f"}, "--new: 匹配规则格式错误"},
        {{"--old", "x", "--new", "y", "--force", "f"}, "未知的选项: --force"},
    };
    // Every usage error must exit with status 2, put its message on err, and print nothing on out.
    for (const Case& c : cases) {
        CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // --help is not an error: it exits with status 0 and prints usage that mentions --dry-run on
    // out.
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

TEST(RenameCommandTest, ControlCharactersAreRefusedAndNeverPrintedRaw) {
    TempDir dir;
    WriteTextFile(dir.file("1.txt"), "");
    WriteTextFile(dir.file("line\nbreak\x1b[31m.txt"), "");
    // The carriage return would make the line read "XXXX.txt → …" on a terminal.
    CliRun run = RunCli({"--old", "<1:X{0,}>", "--new", "<1:>\rXXXX", dir.file("1.txt")});
    EXPECT_EQ(run.status, 1);
    // Only the refusal is printed, and the file keeps its name.
    EXPECT_EQ(run.out, dir.file("1.txt") + ": 新文件名含有控制字符\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("1.txt")));

    // The source name holds a line feed and an ESC character, and <1:> copies both into the new
    // name, so it is refused. The report shows the old path with \n and \x1B escapes rather than
    // the raw bytes.
    run = RunCli({"--dry-run", "--old", "<1:X{0,}>", "--new", "x<1:>", dir.file("line\nbreak\x1b[31m.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.file("line\\nbreak\\x1B[31m.txt") + ": 新文件名含有控制字符\n");
    // <1:C{4}> takes the four ASCII letters "line" and ignores the rest of the name. The new name
    // ok.txt has no control characters, so it is accepted, and the path is still printed escaped.
    run = RunCli({"--dry-run", "--old", "<1:C{4}>", "--new", "ok.txt", dir.file("line\nbreak\x1b[31m.txt")});
    EXPECT_EQ(run.out, dir.file("line\\nbreak\\x1B[31m.txt") + " → ok.txt\n");
}

TEST(RenameCommandTest, UndoPutsTheLastBatchBackEvenInALaterRun) {
    ScopedStateHome state;
    TempDir dir;
    WriteTextFile(dir.file("a"), "a");
    // A real rename leaves an undo record under the private state home, and a separate --undo call
    // later reads it.
    ASSERT_EQ(RunCli({"--old", "<1:X{0,}>", "--new", "<1:>.bak", dir.file("a")}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("a.bak")));
    CliRun undo = RunCli({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    // Undo prints the full renamed path followed by the full original path, and the content
    // confirms it is the same file.
    EXPECT_EQ(undo.out, dir.file("a.bak") + " → " + dir.file("a") + "\n");
    EXPECT_EQ(ReadTextFile(dir.file("a")), "a");
    // The record is used up, so a second undo has nothing to do: it exits with status 1 and puts a
    // message on err.
    CliRun again = RunCli({"--undo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("没有可撤销的重命名"), std::string::npos);
}

TEST(RenameCommandTest, RecoverReportsEveryFileOfABatchThatWasKilled) {
    ScopedStateHome state;
    TempDir dir;
    std::vector<RenameItem> items;
    for (const char* name : {"a", "b", "c"}) {
        WriteTextFile(dir.file(name), name);
        // Each item carries a full path and a wide new name, so a, b and c are to become new-a,
        // new-b and new-c.
        items.push_back({dir.file(name), 0, L"", std::wstring(L"new-") + wchar_t(name[0])});
    }
    const pid_t child = fork();
    if (child == 0) {
        RenameHooks hooks;
        // With three files, moves 1–3 park them and move 4 is the first final rename.
        hooks.afterRename = [](size_t moves) {
            if (moves == 4) raise(SIGKILL);  // all parked, one renamed
        };
        RenameOptions options;
        options.hooks = &hooks;
        ExecuteRenames(items, options);
        // _exit ends the child without running gtest teardown or exit handlers, in case the kill
        // does not come.
        _exit(0);
    }
    int wait = 0;
    waitpid(child, &wait, 0);
    // The child must die by the signal, which leaves its journal and parked files behind.
    ASSERT_TRUE(WIFSIGNALED(wait));

    // --recover restores by default. Its report starts with the dead process's id and the file
    // count, followed by one line per file.
    CliRun run = RunCli({"--recover"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("未完成的批量重命名（进程 " + std::to_string(child) + "，共 3 个文件）"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(dir.file("a") + " → " + dir.file("a") + ": 已恢复原文件名\n"), std::string::npos) << run.out;
    // All three files are back under their original names.
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a", "b", "c"}));
    // Recovery removed the journal, so a second --recover finds nothing.
    EXPECT_EQ(RunCli({"--recover"}).out, "没有未完成的批量重命名\n");
    // --recover takes no file arguments, and passing one is a usage error with status 2.
    EXPECT_EQ(RunCli({"--recover", "a"}).status, 2);
}

TEST(RenameCommandTest, TerminationSignalNeverLeavesTemporaryNames) {
    TempDir dir;
    // Many files make the batch long enough for the signal to land while it is running.
    constexpr int kFiles = 5000;
    std::vector<std::string> args = {"--old", "f<1:N{4}>", "--new", "g<1:>"};
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        // Produces names f0000 to f4999. Each file's content is its own name, so its origin can be
        // checked after any move.
        std::snprintf(name, sizeof name, "f%04d", i);
        WriteTextFile(dir.file(name), name);
        args.push_back(dir.file(name));
    }
    const pid_t child = fork();
    if (child == 0) {
        std::ostringstream out, err;
        // The child's exit status is the command's own status.
        _exit(RunRenameCommand(args, out, err));
    }
    // Signalled as soon as the first file is parked, which is inside the first phase unless
    // the machine stalls us; whenever it lands, the batch must end whole.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the folder every 200 microseconds for a temporary ~brimsel-rename- name. After 20
    // seconds it signals anyway.
    for (bool parked = false; !parked && std::chrono::steady_clock::now() < deadline;) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename().string().rfind("~brimsel-rename-", 0) == 0) {
                parked = true;
                break;
            }
        }
        if (!parked) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, SIGTERM);
    int wait = 0;
    waitpid(child, &wait, 0);
    const std::set<std::string> names = Listing(dir.path());
    // Exactly kFiles entries means no temporary names were left behind and no file was lost.
    ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
    // f<1:N{4}> → g<1:> maps f0000 to g0000, while gf0000 would mean the wrong rule was applied.
    // If g0000 exists the batch finished; otherwise it must have rolled back completely.
    const bool renamed = names.count("gf0000") == 0 && names.count("g0000") == 1;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        const std::string now = renamed ? "g" + std::string(name + 1) : name;
        ASSERT_EQ(ReadTextFile(dir.file(now)), name) << (renamed ? "finished" : "rolled back");
    }
    // A signal that lands before or after the batch ends the process the ordinary way.
    if (WIFEXITED(wait)) {
        // The child exited instead of dying, which means the command caught SIGTERM during the
        // batch and ended with status 130.
        EXPECT_EQ(WEXITSTATUS(wait), 130);
    }
}

}  // namespace
}  // namespace brimsel
