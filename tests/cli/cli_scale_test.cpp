// brimsel-cli for large batches and several machines: plan, mirror, shards, resume, JSON.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "cli/json_events.h"
#include "json_reader.h"
#include "cli/cli_run.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using test::JsonValue;
using test::TempDir;

using test::Has;

using test::Cli;

// Exit status and stdout alone (what a script reading --json sees).
int CliStdout(const std::vector<std::string>& args, std::string* out) {
    // Runs the program through sh so that its stderr can go to /dev/null. sh sets $0 to the
    // program path and "$@" to the arguments, and exec replaces the shell, so the status returned
    // is the program's own and out holds only its stdout.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", BRIMSEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv, out);
}

// Keeps, in printed order, the parsed lines whose "event" field equals event.
std::vector<JsonValue> Events(const std::vector<JsonValue>& lines, const std::string& event) {
    std::vector<JsonValue> out;
    for (const JsonValue& v : lines)
        if (v["event"].text == event) out.push_back(v);
    return out;
}

// Creates the folders in list order, so a parent must come before its children. ASSERT_EQ in a
// void helper returns only from this helper, and the calling test goes on after a failure.
void MakeDirs(const std::string& root, const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) ASSERT_EQ(mkdir((root + "/" + d).c_str(), 0755), 0) << d;
}

// The cases cover a shard number of 0, a shard number above the count, non-digits, a count of 0, a
// negative number and a missing value. They also cover --mirror without -o, without -r and without
// a folder argument. Each must give status 2 and print its message.
TEST(CliScale, BadFormsOfTheNewOptionsAreUsageErrors) {
    TempDir dir, out;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 0.2));
    const std::string a = dir.file("a.wav");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--shard", "0/3", a}, "--shard"},
        {{"--shard", "4/3", a}, "--shard"},
        {{"--shard", "a/b", a}, "--shard"},
        {{"--shard", "1/0", a}, "--shard"},
        {{"--shard", "-1/3", a}, "--shard"},
        {{a, "--shard"}, "--shard"},
        {{"--mirror", "-r", dir.path()}, "--mirror 需要 -o"},
        {{"--mirror", "-o", out.path(), dir.path()}, "--mirror 需要 -r"},
        {{"--mirror", "-r", "-o", out.path(), a}, "--mirror 需要至少一个目录参数"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Cli(c.args, &text), 2) << c.message;
        EXPECT_TRUE(Has(text, c.message)) << text;
    }
    // ls -A also lists hidden entries, so out must be empty and dir must hold only a.wav. That
    // gives the string "|a.wav\n".
    std::string inOut, inDir;
    test::RunCommand({"ls", "-A", out.path()}, &inOut);
    test::RunCommand({"ls", "-A", dir.path()}, &inDir);
    EXPECT_EQ(inOut + "|" + inDir, "|a.wav\n") << "nothing written";
}

// A library tree that needs no media: --plan never opens a file.
std::vector<std::string> MakeLibrary(const std::string& root) {
    // Builds 3 album folders of 8 one-byte files each, plus one top-level name with a space and
    // non-ASCII characters: 25 files in all. The paths are returned relative to lib/.
    std::vector<std::string> files;
    MakeDirs(root, {"lib", "lib/A", "lib/B", "lib/B/CD1"});
    for (const std::string album : {"A", "B", "B/CD1"})
        for (int t = 1; t <= 8; ++t) {
            // t runs from 1 to 8, so every name gets a leading zero. For "B/CD1" with t = 3 this
            // gives "B/CD1/03.wav".
            const std::string rel = album + "/" + (t < 10 ? "0" : "") + std::to_string(t) + ".wav";
            test::WriteTextFile(root + "/lib/" + rel, "x");
            files.push_back(rel);
        }
    test::WriteTextFile(root + "/lib/top 中文.wav", "x");
    files.push_back("top 中文.wav");
    return files;
}

// Relative inputs of one shard's plan, as --plan --json reports them.
std::set<std::string> PlanShard(const std::string& root, const std::string& shard, const std::string& out) {
    std::string text;
    EXPECT_EQ(CliStdout({"--plan", "--json", "--shard", shard, "-r", "--mirror", "-o", out, "-t", "flac",
                         root + "/lib"},
                        &text),
              0)
        << text;
    std::set<std::string> inputs;
    const std::string prefix = root + "/lib/";
    for (const JsonValue& v : Events(test::ParseJsonLines(text), "plan")) {
        // rfind(prefix, 0) returns 0 only when the input starts with prefix, so every planned
        // input must lie under this root's lib folder before the prefix is cut off.
        EXPECT_EQ(v["input"].text.rfind(prefix, 0), 0u) << v["input"].text;
        inputs.insert(v["input"].text.substr(prefix.size()));
        // Mirrored: the output sits in the same relative folder under -o.
        const std::string rel = v["input"].text.substr(prefix.size());
        // Cutting 3 characters assumes a .wav input. "A/01.wav" becomes "A/01.", and the expected
        // output is out + "/A/01.flac".
        EXPECT_EQ(v["output"].text, out + "/" + rel.substr(0, rel.size() - 3) + "flac");
    }
    return inputs;
}

TEST(CliScale, ShardsSplitATreeWithoutOverlapWhereverItIsMounted) {
    TempDir here, there, out;
    // The same 25-file tree is built at here/lib and at there/mnt/nas/lib, so each shard's
    // relative set can be compared across two mount points.
    const std::vector<std::string> files = MakeLibrary(here.path());
    MakeDirs(there.path(), {"mnt", "mnt/nas"});
    MakeLibrary(there.path() + "/mnt/nas");

    std::set<std::string> all;
    for (const std::string shard : {"1/3", "2/3", "3/3"}) {
        const std::set<std::string> mine = PlanShard(here.path(), shard, out.path());
        // A shard must pick the same relative files whichever absolute root the tree sits under.
        // This is what lets separate machines split one library.
        EXPECT_EQ(mine, PlanShard(there.path() + "/mnt/nas", shard, out.path())) << shard;
        EXPECT_FALSE(mine.empty()) << shard;
        // insert reports false when an earlier shard already took the file, which catches overlap.
        // The comparison with files below catches gaps.
        for (const std::string& f : mine) EXPECT_TRUE(all.insert(f).second) << f << " is in two shards";
    }
    EXPECT_EQ(all, std::set<std::string>(files.begin(), files.end()));

    // A file named directly is keyed by the argument as given.
    std::string one;
    CliStdout({"--plan", "--json", "--shard", "1/1", here.file("lib/A/01.wav")}, &one);
    EXPECT_EQ(Events(test::ParseJsonLines(one), "plan").size(), 1u);
}

// Two inputs for one output clash also when the shards put them on different machines.
TEST(CliScale, AClashBetweenShardsIsJudgedAlikeOnEveryShard) {
    TempDir dir, out;
    // x.flac and x.wav both map to out/x.mp3, and the other four names only spread the six inputs
    // over three shards. --plan never opens these one-byte files.
    for (const char* f : {"x.flac", "x.wav", "a.wav", "b.wav", "c.wav", "d.wav"}) test::WriteTextFile(dir.file(f), "x");
    std::map<std::string, int> shardOf;
    std::vector<std::string> problems;
    for (const std::string shard : {"1/3", "2/3", "3/3"}) {
        std::string text;
        CliStdout({"--plan", "--json", "--shard", shard, "-t", "mp3", "-o", out.path(), dir.path()}, &text);
        for (const JsonValue& v : Events(test::ParseJsonLines(text), "plan")) {
            // shard[0] - '0' turns the "2" of "2/3" into the number 2.
            shardOf[v["input"].text] = shard[0] - '0';
            for (const JsonValue& p : v["problems"].items)
                problems.push_back(v["input"].text + " " + p["code"].text + " " + p["other_input"].text);
        }
    }
    ASSERT_EQ(shardOf.size(), 6u);
    // Only when the clashing pair lands on different shards does the test show that each run
    // judges the clash from the whole input list.
    EXPECT_NE(shardOf[dir.file("x.flac")], shardOf[dir.file("x.wav")]) << "the case this test is about";
    // Exactly one problem is expected across all three runs: it is reported on x.wav and names
    // x.flac, and x.flac itself carries none.
    EXPECT_EQ(problems, std::vector<std::string>{dir.file("x.wav") + " shared_output " + dir.file("x.flac")});
}

// Each case runs --plan --json and checks the status, the first problem code per named input and
// the one plan_summary line. Afterwards the filesystem must be unchanged.
TEST(CliScale, PlanListsOutputsAndEveryProblemAndWritesNothing) {
    TempDir dir, out;
    MakeDirs(dir.path(), {"in", "in/x"});
    for (const char* f : {"in/x/s.wav", "in/x/s.flac", "in/x/t.wav", "in/x/u.mp3", "in/keep.wav", "blocker"})
        test::WriteTextFile(dir.file(f), "x");
    test::WriteTextFile(out.file("keep.mp3"), "user's own");
    // The template has no -y, so the existing keep.mp3 is reported as a problem instead of being
    // overwritten.
    const std::string noY = "ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" \"<OutDir>/<InFilePre>.mp3\"";

    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::map<std::string, std::string> problems;  // input (relative to in/) -> problem code
    };
    // s.wav and s.flac both map to s.mp3, and the problem lands on s.wav. The custom template
    // sends every input to u.mp3 beside the first file, which is itself an input. blocker is a
    // plain file, so no folder under it can be created.
    const std::vector<Case> cases = {
        {"clean", {"-o", out.path(), "-t", "flac", dir.file("in/x/t.wav"), dir.file("in/x/u.mp3")},
         0, {}},
        {"two inputs, one output", {"-t", "mp3", "-o", out.path(), dir.file("in/x")}, 1,
         {{"x/s.wav", "shared_output"}}},
        {"output is the input", {"-t", "mp3", dir.file("in/x/u.mp3")}, 1, {{"x/u.mp3", "output_is_input"}}},
        {"output is another input", {"-t", "mp3", dir.file("in/x/t.wav"), dir.file("in/x/u.mp3"),
                                     "--template", "ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/u.mp3\""},
         1, {{"x/t.wav", "output_is_other_input"}, {"x/u.mp3", "output_is_input"}}},
        {"existing output without -y", {"--template", noY, "-o", out.path(), dir.file("in/keep.wav")}, 1,
         {{"keep.wav", "output_exists"}}},
        {"existing output, resumed", {"--template", noY, "--skip-existing", "-o", out.path(), dir.file("in/keep.wav")},
         0, {}},
        {"folder not creatable", {"-r", "--mirror", "-o", dir.file("blocker/out"), "-t", "mp3", dir.file("in")}, 1,
         {{"keep.wav", "folder_not_creatable"}, {"x/t.wav", "folder_not_creatable"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--plan", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string text;
        EXPECT_EQ(CliStdout(args, &text), c.status) << c.name << "\n" << text;
        std::map<std::string, std::string> problems;
        for (const JsonValue& v : Events(test::ParseJsonLines(text), "plan")) {
            const std::string rel = v["input"].text.substr(dir.file("in/").size());
            for (const JsonValue& p : v["problems"].items)
                if (!problems.count(rel)) problems[rel] = p["code"].text;
            EXPECT_FALSE(v["output"].text.empty()) << c.name;
        }
        // Folder problems also hit the others of the tree; check the cases named.
        for (const auto& [input, code] : c.problems) EXPECT_EQ(problems[input], code) << c.name << ": " << input;
        if (c.problems.empty()) {
            EXPECT_TRUE(problems.empty()) << c.name << "\n" << text;
        }
        const auto summary = Events(test::ParseJsonLines(text), "plan_summary");
        ASSERT_EQ(summary.size(), 1u) << c.name;
        EXPECT_EQ(summary[0]["exit_status"].number, c.status);
    }
    // Human form of one of them.
    std::string text;
    // Without --json the plan prints "input -> output" lines and a problem line naming the other
    // input. Cli also captures stderr.
    EXPECT_EQ(Cli({"--plan", "-t", "mp3", "-o", out.path(), dir.file("in/x")}, &text), 1);
    EXPECT_TRUE(Has(text, dir.file("in/x/t.wav") + " -> " + out.file("t.mp3"))) << text;
    EXPECT_TRUE(Has(text, "问题: 另一个任务已在写入同一个输出文件: " + dir.file("in/x/s.flac"))) << text;

    std::string listing;
    test::RunCommand({"find", dir.path(), out.path()}, &listing);
    EXPECT_EQ(test::ReadTextFile(out.file("keep.mp3")), "user's own");
    // find prints one line per entry: dir and its 8 entries, plus out and keep.mp3, make 11.
    // Anything a plan created would raise the count.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 11) << "nothing written:\n" << listing;
}

TEST(CliScale, MirrorKeepsTheTreeAndSkipExistingResumes) {
    TempDir dir, out;
    MakeDirs(dir.path(), {"A", "B"});
    ASSERT_TRUE(test::GenerateTone(dir.file("A/01.wav"), 0.4));
    ASSERT_TRUE(test::GenerateTone(dir.file("B/01.wav"), 0.8));
    ASSERT_TRUE(test::GenerateTone(dir.file("top.wav"), 0.6));
    std::string text;
    // Tones of different lengths let each output be identified by its duration, so a misplaced
    // output fails EXPECT_NEAR.
    ASSERT_EQ(Cli({"-r", "--mirror", "-o", out.path(), "-t", "flac", dir.path()}, &text), 0) << text;
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("A/01.flac")), 0.4, 0.05);
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("B/01.flac")), 0.8, 0.05);
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("top.flac")), 0.6, 0.05);

    // One output lost (an interrupted run): only that one is converted again.
    ASSERT_EQ(unlink(out.file("B/01.flac").c_str()), 0);
    // The inode and modification nanoseconds are taken before the resumed run. If both are
    // unchanged afterwards, the file was neither rewritten nor replaced.
    struct stat before {};
    ASSERT_EQ(stat(out.file("A/01.flac").c_str(), &before), 0);
    text.clear();
    ASSERT_EQ(Cli({"-r", "--mirror", "--skip-existing", "-o", out.path(), "-t", "flac", dir.path()}, &text), 0)
        << text;
    EXPECT_TRUE(Has(text, "已跳过")) << text;
    // Two of the three outputs still exist, so the resumed run must report 2 skipped and convert
    // only B/01.
    EXPECT_TRUE(Has(text, "2 个文件的输出已存在，已跳过")) << text;
    EXPECT_NEAR(test::ProbeDurationSeconds(out.file("B/01.flac")), 0.8, 0.05);
    struct stat after {};
    ASSERT_EQ(stat(out.file("A/01.flac").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // An output that is the input itself is no finished output: never "skipped".
    const std::string size = std::to_string(test::ReadTextFile(dir.file("top.wav")).size());
    text.clear();
    // Converting to wav without -o targets top.wav itself. --skip-existing must not count that as
    // done: the status is 1, and the input keeps its size.
    EXPECT_EQ(Cli({"--skip-existing", "-t", "wav", dir.file("top.wav")}, &text), 1) << text;
    EXPECT_FALSE(Has(text, "已跳过")) << text;
    EXPECT_EQ(std::to_string(test::ReadTextFile(dir.file("top.wav")).size()), size);
}

TEST(CliScale, JsonHasOneObjectPerLineAndOneFinishedEventPerInput) {
    TempDir dir, out;
    // The inputs are a good tone, a name with a newline and quotes that JSON must escape, a name
    // with bytes that are not valid UTF-8, and a text file with a media extension that must fail.
    ASSERT_TRUE(test::GenerateTone(dir.file("good.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("new\nline \"q\".wav"), 0.5));
    const std::string invalid = dir.file("bad\xff\xfe.wav");
    ASSERT_TRUE(test::GenerateTone(invalid, 0.5));
    test::WriteTextFile(dir.file("fake.mp4"), "not media");
    std::string text;
    // CliStdout drops stderr, so text holds only the JSON lines. -j 2 lets the events of different
    // inputs interleave.
    EXPECT_EQ(CliStdout({"--json", "--log", "FAILED", "-j", "2", "-t", "mp3", "-o", out.path(), dir.path()}, &text), 1);
    const std::vector<JsonValue> lines = test::ParseJsonLines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(Has(text, "媒体时长")) << "no table on stdout";

    std::map<std::string, JsonValue> finished;
    std::map<std::string, std::vector<std::string>> order;
    for (const JsonValue& v : lines) {
        EXPECT_EQ(v["time"].text.size(), 24u);
        const std::string event = v["event"].text;
        if (event == "summary") continue;
        ASSERT_TRUE(v.Has("job") && v.Has("input")) << event;
        order[v["input"].text].push_back(event);
        if (event == "finished") {
            // emplace fails on a second finished event for the same input.
            EXPECT_TRUE(finished.emplace(v["input"].text, v).second) << v["input"].text;
        } else if (event == "queued") {
            EXPECT_FALSE(v["output"].text.empty());
        } else if (event == "progress") {
            EXPECT_LE(v["percent"].number, 100);
        }
    }
    ASSERT_EQ(finished.size(), 4u) << text;
    const JsonValue& good = finished[dir.file("good.wav")];
    EXPECT_EQ(good["status"].text, "succeeded");
    EXPECT_EQ(good["output"].text, out.file("good.mp3"));
    EXPECT_EQ(good["reason"].text, "");
    EXPECT_FALSE(good.Has("log")) << "--log FAILED leaves out the good ones";
    const JsonValue& odd = finished[dir.file("new\nline \"q\".wav")];
    EXPECT_EQ(odd["status"].text, "succeeded");
    EXPECT_GT(test::ProbeDurationSeconds(odd["output"].text), 0.3);
    const JsonValue& fake = finished[dir.file("fake.mp4")];
    EXPECT_EQ(fake["status"].text, "file_error");
    EXPECT_FALSE(fake["reason"].text.empty());
    EXPECT_FALSE(fake["log"].items.empty());
    // Invalid bytes reach the JSON as U+FFFD, with the exact name beside them.
    const auto bad = std::find_if(finished.begin(), finished.end(),
                                  [](const auto& f) { return Has(f.first, "bad\xEF\xBF\xBD"); });
    ASSERT_NE(bad, finished.end()) << text;
    // input_base64 is optional. When it is present, it must encode the exact bytes of the real
    // path.
    if (bad->second.Has("input_base64")) {
        EXPECT_EQ(bad->second["input_base64"].text, Base64(invalid));
    }
    const std::vector<std::string> goodOrder = order[dir.file("good.wav")];
    // For one input, duration must come first, queued must come before started, and finished must
    // come last.
    EXPECT_EQ(goodOrder.front(), "duration");
    EXPECT_LT(std::find(goodOrder.begin(), goodOrder.end(), "queued"),
              std::find(goodOrder.begin(), goodOrder.end(), "started"));
    EXPECT_EQ(goodOrder.back(), "finished");

    const std::vector<JsonValue> summary = Events(lines, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(lines.back()["event"].text, "summary");
    EXPECT_EQ(summary[0]["total"].number, 4);
    EXPECT_GE(summary[0]["succeeded"].number, 2);
    EXPECT_EQ(summary[0]["skipped"].number, 0);
    EXPECT_EQ(summary[0]["exit_status"].number, 1);
}

// Interrupts a --json batch while the first of three inputs runs. Every input must still get
// exactly one finished event, and the stream must end with a stopped summary.
TEST(CliScale, JsonStoppedBatchStillEndsEveryInputAndTheSummary) {
    TempDir dir, out;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(test::GenerateTone(dir.file(n), 10.0));
    const std::string outPath = dir.file("events.jsonl");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(127);
        // -re paces ffmpeg at real time, so a 10-second tone keeps the first job running while the
        // parent waits. -j 1 keeps the other two queued.
        execl(BRIMSEL_CLI, BRIMSEL_CLI, "--json", "-j", "1", "-o", out.path().c_str(), "--template",
              "ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.mp3\"",
              dir.file("a.wav").c_str(), dir.file("b.wav").c_str(), dir.file("c.wav").c_str(), nullptr);
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms until a started event appears or 20 seconds pass. The signal is sent
    // either way.
    while (!Has(test::ReadTextFile(outPath), "\"started\"") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const std::vector<JsonValue> lines = test::ParseJsonLines(test::ReadTextFile(outPath));
    std::map<std::string, std::string> statusOf;
    for (const JsonValue& f : Events(lines, "finished"))
        EXPECT_TRUE(statusOf.emplace(f["input"].text, f["status"].text).second) << f["input"].text;
    ASSERT_EQ(statusOf.size(), 3u);
    // The one running (whichever was probed first) is stopped by the user; the others never ran.
    int failed = 0;
    for (const auto& [input, s] : statusOf) {
        failed += s == "failed";
        EXPECT_TRUE(s == "failed" || s == "stopped" || s == "not_converted") << input << ": " << s;
    }
    // Exactly one input ends as failed, and the rest end as stopped or not_converted.
    EXPECT_EQ(failed, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"].text, "summary");
    // The summary must be the last line, must mark the batch as stopped and must repeat status
    // 130.
    EXPECT_TRUE(lines.back()["stopped"].boolean);
    EXPECT_EQ(lines.back()["exit_status"].number, 130);
}

}  // namespace
}  // namespace brimsel
