/*
 * Exercises RunProcessWithOutput by starting a helper program, whose argv words after "fake_child"
 * are steps, and checking what comes back. The checks cover the exact bytes of stdout and stderr
 * merged into one stream, the lines split from those bytes and appended to the caller's vector,
 * the empty-chunk ticks sent while the child is silent, and the result codes 0, kRunStopped and
 * kRunStartFailed. RunFake wraps each call and records chunks, ticks and elapsed time in a
 * FakeRun. Helpers read /proc/self/fd and call waitpid to show that no descriptor, child or
 * grandchild outlives a run. Other tests cover pipe inheritance between concurrent runners and
 * whether ArgvFitsPlatform agrees with the kernel's own argument limits.
 */
#include "engine/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace brimsel {
namespace {

using Clock = std::chrono::steady_clock;

// Path of the helper executable, fixed at build time through the BRIMSEL_FAKE_CHILD macro; most
// runs below pass it "fake_child" as argv[0].
const std::string kFakeChild = BRIMSEL_FAKE_CHILD;

// What one RunFake call observed; lines starts as the caller's initial lines and then receives
// whatever the runner appends.
struct FakeRun {
    int32_t result = 0;
    std::vector<std::string> lines;
    std::string bytes;  // every chunk joined
    int chunks = 0;
    // Counts empty chunks, which the runner sends as ticks while no output is read.
    int ticks = 0;
    // Lets a test check that no single chunk exceeds kReadChunkBytes.
    size_t largestChunk = 0;
    double seconds = 0;
};

// Runs the fake child with the given steps; stopWhen decides per chunk (empty = tick).
FakeRun RunFake(const std::vector<std::string>& steps,
            const std::function<bool(std::string_view, const FakeRun&)>& stopWhen = nullptr,
            std::vector<std::string> initialLines = {}) {
    FakeRun run;
    run.lines = std::move(initialLines);
    std::vector<std::string> argv = {"fake_child"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    const auto start = Clock::now();
    // The callback sees chunks in arrival order, and stopWhen already sees run updated by the
    // current chunk; returning 1 asks the runner to stop, which the tests expect to yield
    // kRunStopped.
    run.result = RunProcessWithOutput(kFakeChild, argv, run.lines, [&](std::string_view chunk) -> int32_t {
        if (chunk.empty()) {
            ++run.ticks;
        } else {
            ++run.chunks;
            run.bytes.append(chunk);
            run.largestChunk = std::max(run.largestChunk, chunk.size());
        }
        // With no stopWhen the callback always returns 0, so the run goes on until the child's
        // output ends.
        return stopWhen && stopWhen(chunk, run) ? 1 : 0;
    });
    // Measures the whole call, so a test's time bound also covers stopping and cleaning up after
    // the child.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// Counts the entries of /proc/self/fd, skipping "." and ".."; returns -1 if the directory cannot
// be opened.
int CountOpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
    // opendir holds one descriptor that is listed too: stdin, stdout, stderr and the directory
    // make 4 entries, giving 3.
    return count - 1;  // the directory's own descriptor
}

bool NoChildLeft() {
    int status = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when this process has no child at all; a running
    // child gives 0 and an exited one gives its pid (and is reaped), so both give false.
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProcessRunnerTest, KeepsExactBytesAndSplitsLinesAtLineFeeds) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"no output gives one empty line", {}, "", {""}},
        {"CR LF separates", {"out:a\\r\\nb"}, "a\r\nb", {"a", "b"}},
        {"a lone CR stays in the line", {"out:a\\rb\\n"}, "a\rb\n", {"a\rb", ""}},
        {"only one CR before LF is dropped", {"out:a\\r\\r\\n"}, "a\r\r\n", {"a\r", ""}},
        {"empty lines are kept", {"out:a\\n\\n\\nb"}, "a\n\n\nb", {"a", "", "", "b"}},
        {"stdout and stderr share one stream in order",
         {"out:one\\n", "err:two\\n", "out:three\\r\\n", "err:four"},
         "one\ntwo\nthree\r\nfour",
         {"one", "two", "three", "four"}},
        {"NUL and high bytes pass untouched", {"out:\\x00x\\xff\\n"}, std::string("\0x\xff\n", 4), {std::string("\0x\xff", 3), ""}},
    };
    // Each step is escaped text such as \r\n that the helper turns into the raw bytes of the bytes
    // column; the piece after the last LF is kept even when empty, so no output still yields one
    // empty line.
    for (const auto& c : cases) {
        const FakeRun run = RunFake(c.steps, nullptr, {"earlier"});
        EXPECT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.bytes, c.bytes) << c.name;
        std::vector<std::string> expected = {"earlier"};  // appended, never cleared
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(run.lines, expected) << c.name;
    }
}

// Ten million bytes without LF must become one line, and the callback must get them in pieces of
// at most kReadChunkBytes; with 65536 that means at least 152 chunks.
TEST(ProcessRunnerTest, TenMegabytesWithoutLineBreaksArriveInSmallChunks) {
    const size_t size = 10 * 1000 * 1000;
    const FakeRun run = RunFake({"bulk:" + std::to_string(size)});
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].size(), size);
    EXPECT_EQ(run.lines[0].find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(run.bytes.size(), size);
    EXPECT_LE(run.largestChunk, kReadChunkBytes);
    EXPECT_GE(run.chunks, static_cast<int>(size / kReadChunkBytes));
}

// The helper reports how much it read from stdin; it must see end of file at once, and the
// 2-second bound catches a child left waiting on input.
TEST(ProcessRunnerTest, ChildWaitingForInputReadsEndOfFileAtOnce) {
    const FakeRun run = RunFake({"stdin"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"stdin:0 bytes", ""}));
    EXPECT_LT(run.seconds, 2.0);
}

TEST(ProcessRunnerTest, ChildSeesOnlyItsThreeStandardDescriptors) {
    // Even a descriptor opened without close-on-exec must stay out of the child.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // stray is open in this process without O_CLOEXEC, so only the runner's own handling can keep
    // it out of the child, which reports its open descriptors.
    const FakeRun run = RunFake({"fds"});
    close(stray);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"fds:0,1,2", ""}));
}

// A nonzero exit status and a crash both give result 0, and the output written before the failure
// is still split into lines.
TEST(ProcessRunnerTest, ChildThatFailsIsNotARunnerFailure) {
    FakeRun run = RunFake({"out:partial\\n", "exit:3"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"partial", ""}));
    run = RunFake({"out:before crash\\n", "crash"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"before crash", ""}));
}

// The callback is optional; lines are filled the same way, here splitting at CR LF into x and y.
TEST(ProcessRunnerTest, WorksWithoutCallback) {
    std::vector<std::string> lines;
    EXPECT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "out:x\\r\\ny"}, lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"}));
}

// 700 ms of silence before any output must produce at least two ticks, and ticks add nothing to
// lines.
TEST(ProcessRunnerTest, SilentChildGetsEmptyChunkTicks) {
    const FakeRun run = RunFake({"sleep:700", "out:done"});
    EXPECT_EQ(run.result, 0);
    EXPECT_GE(run.ticks, 2);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done"}));
}

// Stopping on the first tick must end a child that would sleep 20 s, return within 2 s and leave
// no child behind; exactly one tick shows that no callback follows the stop.
TEST(ProcessRunnerTest, StopOnATickKillsASilentChildQuickly) {
    const FakeRun run = RunFake({"sleep:20000"}, [](std::string_view chunk, const FakeRun&) { return chunk.empty(); },
                            {"kept"});
    EXPECT_EQ(run.result, kRunStopped);
    EXPECT_EQ(run.ticks, 1);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"kept"}));
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(NoChildLeft());
}

// A stopped run appends nothing to lines, not even the hello chunk the callback has already seen.
TEST(ProcessRunnerTest, StopOnTheFirstChunkLeavesLinesUntouched) {
    const FakeRun run = RunFake({"out:hello\\n", "sleep:20000", "out:never"},
                            [](std::string_view chunk, const FakeRun&) { return !chunk.empty(); }, {"a", "b"});
    EXPECT_EQ(run.result, kRunStopped);
    EXPECT_EQ(run.chunks, 1);
    EXPECT_EQ(run.bytes, "hello\n");
    EXPECT_EQ(run.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(NoChildLeft());
}

// True once pid is gone or only a zombie waiting for its new parent to reap it.
bool ProcessEnds(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    do {
        const std::string stat = test::ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows the last ')' because the command name inside parentheses may
        // itself hold ')' or spaces; a missing or truncated file means the pid no longer exists.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return true;
        // Z is a zombie and X a dead task, both counted as ended.
        if (stat[close + 2] == 'Z' || stat[close + 2] == 'X') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

TEST(ProcessRunnerTest, StopAlsoEndsWhatTheChildLeftHoldingThePipe) {
    // The child exits at once but a grandchild keeps the output open; the stop kills the
    // whole process group, so nothing is left running with a pipe nobody reads.
    const FakeRun run = RunFake({"orphan:20000"}, [](std::string_view chunk, const FakeRun& sofar) {
        // Stops only on a tick after some bytes arrived, so the helper's grandchild pid has been
        // read before the kill.
        return chunk.empty() && !sofar.bytes.empty();
    });
    EXPECT_EQ(run.result, kRunStopped);
    EXPECT_LT(run.seconds, 2.0);
    EXPECT_TRUE(NoChildLeft());
    ASSERT_TRUE(run.bytes.starts_with("orphan:"));
    // Skips the 7 characters of "orphan:"; atoi stops at the first non-digit after the pid.
    const pid_t grandchild = std::atoi(run.bytes.c_str() + 7);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ProcessEnds(grandchild));
}

// A missing path, a file without execute permission and a directory must each give
// kRunStartFailed, leave lines as they were and never call the callback.
TEST(ProcessRunnerTest, ProgramThatCannotStartGivesStartFailure) {
    test::TempDir dir;
    test::WriteTextFile(dir.file("not-executable"), "#!/bin/sh\necho hi\n");
    for (const std::string& path : {std::string("/nonexistent/brimsel-no-such-program"), dir.file("not-executable"),
                                    dir.path()}) {
        std::vector<std::string> lines = {"kept"};
        bool called = false;
        EXPECT_EQ(RunProcessWithOutput(path, {path}, lines,
                                       [&](std::string_view) {
                                           called = true;
                                           return 0;
                                       }),
                  kRunStartFailed)
            << path;
        EXPECT_EQ(lines, (std::vector<std::string>{"kept"})) << path;
        EXPECT_FALSE(called) << path;
    }
}

// Goes through the four ways out of the runner (normal end, start failure, stop, exception from
// the callback) before comparing the descriptor count with the one taken first.
TEST(ProcessRunnerTest, NoDescriptorOrChildLeftOnAnyPath) {
    const int before = CountOpenDescriptors();
    ASSERT_GT(before, 0);
    std::vector<std::string> lines;
    EXPECT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "out:x"}, lines), 0);
    EXPECT_EQ(RunProcessWithOutput("/nonexistent/program", {"program"}, lines), kRunStartFailed);
    EXPECT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "out:x", "sleep:20000"}, lines,
                                   [](std::string_view) { return 1; }),
              kRunStopped);
    // An exception thrown by the callback leaves the runner, but closes and reaps on its way.
    EXPECT_THROW(RunProcessWithOutput(kFakeChild, {"fake_child", "out:x", "sleep:20000"}, lines,
                                      [](std::string_view) -> int32_t { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(CountOpenDescriptors(), before);
    EXPECT_TRUE(NoChildLeft());
}

// Descriptors of pipes that this process holds without close-on-exec.
std::vector<int> InheritablePipes() {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink does not add a NUL, so target is zeroed and one byte is held back; a pipe's
        // link text begins with "pipe:".
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string(target).starts_with("pipe:") && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) found.push_back(fd);
    }
    closedir(dir);
    return found;
}

TEST(ProcessRunnerTest, PipeIsCloseOnExecWhileTheChildRuns) {
    // Any other thread may spawn a child at this very moment; it must not inherit our pipe.
    const std::vector<int> before = InheritablePipes();
    std::vector<std::vector<int>> seen;
    std::vector<std::string> lines;
    EXPECT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "out:x", "sleep:300", "out:y"}, lines,
                                   [&](std::string_view) {
                                       seen.push_back(InheritablePipes());
                                       return 0;
                                   }),
              0);
    // The x and y outputs are 300 ms apart, so at least two callbacks take a sample while the
    // child runs.
    ASSERT_GE(seen.size(), 2u);
    for (const auto& fds : seen) EXPECT_EQ(fds, before);
}

TEST(ProcessRunnerTest, ConcurrentRunnersDoNotHoldEachOthersPipes) {
    // Long-lived children are spawned over and over on other threads while short runs go on
    // here. A pipe end that leaked into a long child would keep a short run open until that
    // child dies, about a second later; without a leak every short run ends at once.
    std::atomic<bool> done{false};
    std::atomic<int> longStops{0};
    std::vector<std::thread> longRunners;
    // Four threads keep starting children that sleep 20 s; each run stops itself after 1 s or once
    // done is set.
    for (int t = 0; t < 4; ++t) {
        longRunners.emplace_back([&] {
            while (!done) {
                const auto start = Clock::now();
                std::vector<std::string> lines;
                const int32_t r = RunProcessWithOutput(kFakeChild, {"fake_child", "sleep:20000"}, lines,
                                                       [&](std::string_view) -> int32_t {
                                                           return done || Clock::now() - start > std::chrono::seconds(1);
                                                       });
                if (r == kRunStopped) ++longStops;
            }
        });
    }
    // A short head start lets long children exist before the short runs begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double longest = 0;
    int shortRuns = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(1500)) {
        const FakeRun run = RunFake({"out:short"});
        ASSERT_EQ(run.result, 0);
        ASSERT_EQ(run.lines, (std::vector<std::string>{"short"}));
        longest = std::max(longest, run.seconds);
        ++shortRuns;
    }
    done = true;
    for (auto& t : longRunners) t.join();
    // 0.7 s is below the roughly one second a leaked pipe end would hold a short run open.
    EXPECT_LT(longest, 0.7) << "over " << shortRuns << " short runs";
    // Over about 1.5 s the four threads should reach the 1-second stop several times; 3 is the
    // lower bound checked.
    EXPECT_GE(longStops.load(), 3);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ProcessRunnerTest, ArgvFitsPlatformAgreesWithTheKernel) {
    EXPECT_TRUE(ArgvFitsPlatform({"ffmpeg", "-i", "x"}));

    // 131071 characters plus the terminating NUL is exactly 131072 bytes, the Linux limit on one
    // argument string, so one more character must be refused.
    const std::string largest(131071, 'a');
    const std::string tooLong(131072, 'a');
    EXPECT_TRUE(ArgvFitsPlatform({"fake_child", "echo", largest}));
    EXPECT_FALSE(ArgvFitsPlatform({"fake_child", "echo", tooLong}));

    // What the check accepts really runs, and what it refuses the kernel refuses too.
    std::vector<std::string> lines;
    ASSERT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "echo", largest}, lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[" + largest + "]");
    lines.clear();
    EXPECT_EQ(RunProcessWithOutput(kFakeChild, {"fake_child", "echo", tooLong}, lines), kRunStartFailed);

    const long argMax = sysconf(_SC_ARG_MAX);
    // Runs only when ARG_MAX is positive and at most 64 MiB. Each argument counts 100001 bytes
    // with its NUL, and the loop goes on until the total passes ARG_MAX; with 2097152 that adds 21
    // strings, 2100021 bytes.
    if (argMax > 0 && argMax <= 64L * 1024 * 1024) {
        std::vector<std::string> many = {"fake_child"};
        for (long total = 0; total <= argMax; total += 100001) many.emplace_back(100000, 'b');
        EXPECT_FALSE(ArgvFitsPlatform(many));
    }
}

}  // namespace
}  // namespace brimsel
