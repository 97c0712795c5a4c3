#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "cli/rename_command.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::TempDir;
using test::WriteTextFile;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunRenameCommand(args, out, err);
    return {status, out.str(), err.str()};
}

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const char* const kOld = "<1:N{1,2}>xy<2:N{1,2}>.<3:N{1,2}><4:^N{0,1}><5:X{0,}>";
const char* const kNew = "<1:0{2}>_2022<2:0{2}><3:0{2}>_高级中学<Q:0{3}>_<4:><5:>";

TEST(RenameCommandTest, DryRunPrintsButLeavesFilesAlone) {
    TempDir dir;
    WriteTextFile(dir.file("8xy9.15语文.mp3"), "");
    WriteTextFile(dir.file("7xy9.6数学.mp3"), "");
    // The sequence number is the position on the command line, not the sorted order.
    CliRun run = RunCli({"--dry-run", "--old", kOld, "--new", kNew, dir.file("8xy9.15语文.mp3"),
                      dir.file("7xy9.6数学.mp3")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dir.file("8xy9.15语文.mp3") + " → 08_20220915_高级中学001_语文.mp3\n" +
                           dir.file("7xy9.6数学.mp3") + " → 07_20220906_高级中学002_数学.mp3\n");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"8xy9.15语文.mp3", "7xy9.6数学.mp3"}));
}

TEST(RenameCommandTest, RenamesAndReportsFilesThatCannotBe) {
    TempDir dir;
    WriteTextFile(dir.file("12xy10.3物理.mp3"), "");
    WriteTextFile(dir.file("readme.txt"), "");
    CliRun run = RunCli({"--old=" + std::string(kOld), "--new=" + std::string(kNew),
                      dir.file("12xy10.3物理.mp3"), dir.file("readme.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.file("12xy10.3物理.mp3") + " → 12_20221003_高级中学001_物理.mp3\n" +
                           dir.file("readme.txt") + ": 文件名与规则不匹配\n");
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"12_20221003_高级中学001_物理.mp3", "readme.txt"}));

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
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(": 与第2行的新文件名冲突"), std::string::npos) << run.out;
}

TEST(RenameCommandTest, UsageErrorsExitTwo) {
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
    for (const Case& c : cases) {
        CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

}  // namespace
}  // namespace brimsel
