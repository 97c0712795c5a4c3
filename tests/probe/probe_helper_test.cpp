// brimsel-probe and its client against the encoder-run probe, and the helper's bad days:
// crashes, hangs, odd paths, a helper that cannot run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "engine/app_settings.h"
#include "engine/job_table.h"
#include "engine/notify_queue.h"
#include "engine/probe_helper_client.h"
#include "engine/targets.h"
#include "engine/worker.h"
#include "support/test_support.h"

namespace brimsel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr const char* kHelper = BRIMSEL_PROBE;
constexpr const char* kHooksHelper = BRIMSEL_PROBE_HOOKS;

std::wstring W(const std::string& s) { return nek_cppbase::AnsiToWide(s); }

std::string Encoder() { return ResolveEncoderPath("/nonexistent"); }


// Children of this process that are still around (running or unreaped).
std::set<pid_t> OurChildren() {
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The process name sits in parentheses and may itself hold spaces or ')', so parsing
        // starts after the last ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // After the name come the state letter and the parent pid. For example, "123
        // (brimsel-probe) Z 4567 ..." gives state 'Z' and parent 4567.
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) children.insert(pid);
    }
    closedir(proc);
    return children;
}

// Sets an environment variable for one test; the helper inherits it when it starts.
class ScopedEnv {
public:
    // Overwrites any existing value. The destructor removes the variable rather than restoring an
    // earlier value. name_ is only a pointer, so callers pass string literals that outlive the
    // object.
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// Runs fn(i, lane) for i in [0, count) on a few threads; lane tells the threads apart.
template <class F>
void ParallelFor(size_t count, size_t lanes, F fn) {
    // An atomic counter hands out indices, so each index runs exactly once whatever the thread
    // timing, though in no fixed order. Each thread keeps its lane for its whole life, so fn may
    // use per-lane objects without locking.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&, lane] {
            // i is assigned in the condition before any use. With count 5 and 3 lanes, next++
            // yields 0..4 once each, and each thread stops at the first value of 5 or more.
            for (size_t i; (i = next++) < count;) fn(i, lane);
        });
    for (auto& t : threads) t.join();
}

// Probe steps as a worker runs them: with a long-lived helper, or with the encoder when helper is empty.
class ProbeStepper {
public:
    // table_ and queue_ are declared before worker_, so they are built before the worker that
    // takes them. The worker gets the probe role and, when helper is empty, probes with the
    // encoder. The job is passed straight to ProbeStep without ever being added to the table.
    explicit ProbeStepper(const std::string& helper) : worker_(table_, queue_, Encoder(), WorkerRole::Probe, helper) {}
    ~ProbeStepper() { worker_.Exit(); }
    // Returns the job as ProbeStep left it: probeState, durationText, convertState and logLines
    // are what the test compares.
    ConvertTask Probe(const std::string& path) {
        ConvertTask job;
        job.inputPath = W(path);
        worker_.ProbeStep(job);
        return job;
    }

private:
    JobTable table_;
    NotifyQueue queue_;
    CConvertTaskThrd worker_;
};

// The line in which the encoder names the file and its fault ("PATH: reason").
std::string ReasonLine(const ConvertTask& job, const std::string& path) {
    // Walks from the last log line backwards, and rfind(x, 0) == 0 is a prefix test. An empty
    // result on both sides compares equal, so the check only bites when a reason line exists.
    for (size_t i = job.logLines.size(); i-- > 0;)
        if (job.logLines[i].rfind(path + ": ", 0) == 0) return job.logLines[i];
    return {};
}

TEST(ProbeHelper, AnswersAsTheEncoderDoesForEveryTargetAndOddFiles) {
    TempDir dir;
    const std::string source = dir.file("source.mp4");
    // An uneven length, so that the hundredths and their rounding are put to the test.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc=size=64x48:rate=25:duration=1.37", "-f", "lavfi", "-i",
                                "sine=frequency=500:duration=1.37", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                "-c:a", "aac", "-shortest", "-y", source}),
              0);
    // corpus holds the paths to probe; unwritable holds the names of targets the local encoder
    // failed to produce.
    std::vector<std::string> corpus;
    std::set<std::wstring> extensions;
    std::vector<std::string> unwritable;
    std::vector<int> targets;
    const auto& labels = TargetLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::wstring ext = OutputExtensionOfTarget(labels[i]);
        if (!ext.empty() && extensions.insert(ext).second) targets.push_back(static_cast<int>(i));  // not the custom command, no repeat
    }
    std::mutex lock;
    // Three threads write one sample per chosen target. Each writes into its own TempDir and then
    // renames the result into dir under a name holding the target index, so two targets never race
    // on "source.<ext>".
    ParallelFor(targets.size(), 3, [&](size_t k, size_t) {
        const size_t i = static_cast<size_t>(targets[k]);
        const std::wstring ext = OutputExtensionOfTarget(labels[i]);
        TempDir out;
        std::vector<std::string> argv;
        EXPECT_TRUE(BuildCommandArgv(DefaultTemplateForTarget(static_cast<int>(i)), W(source), W(out.path()), ext,
                                     Encoder(), argv));
        // The quiet flags go right after the program name, and argv[0] becomes plain ffmpeg in
        // place of the resolved encoder path.
        argv.insert(argv.begin() + 1, {"-nostdin", "-v", "error"});
        argv[0] = "ffmpeg";
        const std::string name = "target" + std::to_string(i) + "." + nek_cppbase::WideToAnsi(ext);
        const std::string written = out.file("source." + nek_cppbase::WideToAnsi(ext));
        // rename is tried only if the command exited 0, so ok means the file really sits in dir.
        const bool ok = test::RunCommand(argv) == 0 && std::rename(written.c_str(), dir.file(name).c_str()) == 0;
        // Guards the two shared vectors; the guard is taken only after the slow encoding, so
        // threads do not serialise on it.
        std::lock_guard<std::mutex> guard(lock);
        (ok ? corpus : unwritable).push_back(ok ? dir.file(name) : name);  // this encoder build cannot write some
    });
    EXPECT_GE(corpus.size(), 15u) << "too few targets written";

    // An MP3 with a cover picture, so the probe sees an attached-picture video stream beside the
    // audio.
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=red:size=64x64",
                                "-frames:v", "1", "-y", dir.file("cover.jpg")}),
              0);
    ASSERT_EQ(test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1.5", "-i",
                                dir.file("cover.jpg"), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v",
                                "copy", "-disposition:v:0", "attached_pic", "-y", dir.file("cover.mp3")}),
              0);
    corpus.push_back(dir.file("cover.mp3"));
    // Video with no audio stream.
    ASSERT_TRUE(test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=64x48:rate=10:duration=1.23", "-y", dir.file("silent.mp4")}) == 0);
    corpus.push_back(dir.file("silent.mp4"));
    // Just under a second, so the hundredths must round the same way in both probes.
    ASSERT_TRUE(test::GenerateTone(dir.file("short.wav"), 0.995));
    corpus.push_back(dir.file("short.wav"));
    // From here the six inputs that cannot be probed are added: empty, truncated, plain text,
    // sparse zeros, a folder, and a path never created.
    test::WriteTextFile(dir.file("empty.wav"), "");
    corpus.push_back(dir.file("empty.wav"));
    {
        const std::string whole = test::ReadTextFile(source);
        test::WriteTextFile(dir.file("truncated.mp4"), whole.substr(0, whole.size() / 2));
        corpus.push_back(dir.file("truncated.mp4"));
    }
    test::WriteTextFile(dir.file("notes.mp4"), "this is not a video\n");
    corpus.push_back(dir.file("notes.mp4"));
    {
        const int fd = open(dir.file("sparse.mkv").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 4LL << 30 is 4 GiB; ftruncate extends the file without writing blocks.
        ASSERT_EQ(ftruncate(fd, 4LL << 30), 0);  // 4 GiB of nothing, no disk used
        close(fd);
        corpus.push_back(dir.file("sparse.mkv"));
    }
    ASSERT_EQ(mkdir(dir.file("folder.mp3").c_str(), 0700), 0);
    corpus.push_back(dir.file("folder.mp3"));
    corpus.push_back(dir.file("deleted.wav"));  // listed, then gone before the probe

    std::atomic<int> probed{0};
    // One stepper of each kind per lane, so each lane's helper sees one request at a time.
    std::vector<std::unique_ptr<ProbeStepper>> byEncoder, byHelper;
    for (int lane = 0; lane < 3; ++lane) {
        byEncoder.push_back(std::make_unique<ProbeStepper>(""));
        byHelper.push_back(std::make_unique<ProbeStepper>(kHelper));
    }
    ParallelFor(corpus.size(), 3, [&](size_t i, size_t lane) {
        const std::string& path = corpus[i];
        const ConvertTask encoder = byEncoder[lane]->Probe(path);
        const ConvertTask helper = byHelper[lane]->Probe(path);
        EXPECT_EQ(helper.probeState, encoder.probeState) << path;
        EXPECT_EQ(helper.durationText, encoder.durationText) << path;
        EXPECT_EQ(helper.convertState, encoder.convertState) << path;
        if (encoder.probeState == Probed) {
            ++probed;
            // A helper that succeeds adds no log lines, matching the encoder-run probe checked by
            // probed.
            EXPECT_TRUE(helper.logLines.empty()) << path;
        } else if (!helper.logLines.empty() && !encoder.logLines.empty()) {
            // MakeLogLine("") is just the time prefix; its length is used to cut the prefix off
            // both first lines before comparing.
            const size_t stamp = MakeLogLine("").size();  // the time may differ
            EXPECT_EQ(helper.logLines[0].substr(stamp), encoder.logLines[0].substr(stamp)) << path;
            EXPECT_EQ(ReasonLine(helper, path), ReasonLine(encoder, path)) << path;
        } else {
            ADD_FAILURE() << "no log for " << path;
        }
    });
    EXPECT_EQ(probed.load(), static_cast<int>(corpus.size()) - 6);  // all but the six broken ones
    for (const std::string& name : unwritable) std::printf("not written by this encoder build: %s\n", name.c_str());
}

// A pool whose probe threads use the given helper, and a loop that merges as the view does.
class HelperBatch {
public:
    // table and queue are public members declared before pool_, so they exist before the pool is
    // given references to them. The config order is encoder, helper, conversion workers, probe
    // workers.
    explicit HelperBatch(const std::string& helper, int probeWorkers = 1, int convertWorkers = 1)
        : pool_(table, queue, WorkerPoolConfig{Encoder(), helper, convertWorkers, probeWorkers}) {}

    template <class Pred>
    bool PumpUntil(Pred pred, std::chrono::milliseconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            for (auto& p : queue.TakeAll(20ms)) table.MergeNotification(*p);
            if (pred()) return true;
        }
        return pred();
    }

    // Holds tasksLock while reading every row. ProbeFailed must also count, as the crash test
    // shows by passing with a failed row, so ">= Probed" depends on the enum order.
    bool AllProbed(std::chrono::milliseconds timeout = 30s) {
        return PumpUntil(
            [this] {
                nek_cppbase::CNekLockGuard lock(table.tasksLock);
                return std::all_of(table.tasks.begin(), table.tasks.end(),
                                   [](const ConvertTask& t) { return t.probeState >= Probed; });
            },
            timeout);
    }

    void Shutdown() { pool_.Shutdown(); }

    JobTable table;
    NotifyQueue queue;

private:
    WorkerPool pool_;
};

TEST(ProbeHelper, AFileThatCrashesTheHelperFailsAndTheNextGetsAFreshOne) {
    TempDir dir;
    for (const char* name : {"a.wav", "crash.wav", "c.wav"}) ASSERT_TRUE(test::GenerateTone(dir.file(name), 1.0));
    // The hooks helper aborts when asked for a path naming crash.wav; the variable is set before
    // the pool starts the helper, so the helper inherits it.
    ScopedEnv crash("BRIMSEL_PROBE_TEST_ABORT_ON", "crash.wav");
    HelperBatch batch(kHooksHelper);
    batch.table.AddJobs({W(dir.file("a.wav")), W(dir.file("crash.wav")), W(dir.file("c.wav"))});
    ASSERT_TRUE(batch.AllProbed());

    EXPECT_EQ(batch.table.CopyOf(0).durationText, L"00:00:01.00");
    // Row 2 is probed after the crash, so its success shows that a new helper was started.
    EXPECT_EQ(batch.table.CopyOf(2).durationText, L"00:00:01.00");
    const ConvertTask crashed = batch.table.CopyOf(1);
    EXPECT_EQ(crashed.probeState, ProbeFailed);
    EXPECT_EQ(crashed.convertState, Failed);
    // What happened, how the helper died, then the reason every failed row ends with.
    ASSERT_EQ(crashed.logLines.size(), 3u);
    EXPECT_NE(crashed.logLines[0].find("读取媒体信息失败"), std::string::npos);
    EXPECT_NE(crashed.logLines[1].find("signal 6"), std::string::npos) << crashed.logLines[1];
    EXPECT_NE(crashed.logLines[2].find("失败原因：读取媒体信息失败"), std::string::npos) << crashed.logLines[2];
    batch.Shutdown();
    // Runs after Shutdown, so the crashed helper and its replacement must both have been reaped.
    EXPECT_TRUE(OurChildren().empty());
}

TEST(ProbeHelper, AHelperThatNeverAnswersIsEndedByTheLimitACancelAndTheShutdown) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("hang.wav"), 1.0));
    ASSERT_TRUE(test::GenerateTone(dir.file("fine.wav"), 2.0));
    ScopedEnv hang("BRIMSEL_PROBE_TEST_HANG_ON", "hang.wav");

    // A client with a 300 ms answer limit.
    ProbeHelperClient client(kHooksHelper, 300ms);
    auto t0 = std::chrono::steady_clock::now();
    // The callback reports whether to keep waiting; always true leaves only the limit to end the
    // hung probe.
    ProbeHelperAnswer answer = client.Probe(dir.file("hang.wav"), [] { return true; });
    EXPECT_EQ(answer.kind, ProbeHelperAnswer::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // A timed-out helper is ended and forgotten, so there is no pid.
    EXPECT_EQ(client.HelperPid(), -1);

    t0 = std::chrono::steady_clock::now();
    // The callback turns false after 200 ms, before the 300 ms limit, so the answer is Cancelled,
    // not TimedOut.
    answer = client.Probe(dir.file("hang.wav"), [t0] { return std::chrono::steady_clock::now() - t0 < 200ms; });
    EXPECT_EQ(answer.kind, ProbeHelperAnswer::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    // A new helper is started for this request after the earlier one was ended.
    answer = client.Probe(dir.file("fine.wav"), [] { return true; });
    EXPECT_EQ(answer.kind, ProbeHelperAnswer::Duration);
    EXPECT_EQ(answer.duration, "00:00:02.00");

    // Through a pool: the shutdown ends the hung probe, and the row stays unprobed.
    HelperBatch batch(kHooksHelper);
    batch.table.AddJobs({W(dir.file("hang.wav"))});
    // Wait until the row is marked Probing; the sleep then lets the helper sit in the hung request
    // before shutdown.
    ASSERT_TRUE(batch.PumpUntil([&] { return batch.table.CopyOf(0).probeState == Probing; }, 10s));
    std::this_thread::sleep_for(300ms);
    t0 = std::chrono::steady_clock::now();
    batch.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    // Notifications are drained without waiting, because the pool has already stopped.
    for (auto& p : batch.queue.TakeAll(0ms)) batch.table.MergeNotification(*p);
    EXPECT_EQ(batch.table.CopyOf(0).probeState, NotProbed);
    // The client's own helper must be gone too before the children check.
    client.Shutdown();
    EXPECT_TRUE(OurChildren().empty());
}

TEST(ProbeHelper, PathsWithAnyByteButNulReachTheLibrary) {
    TempDir dir;
    // Names with a newline, bytes that are not UTF-8, a tab and quotes, a leading dash, CJK text,
    // and a colon-prefixed name.
    const std::vector<std::string> names = {"new\nline.wav", "bad\xff\xfe name.wav", "tab\tand \"quote\".wav",
                                            "-dash.wav", "中文.wav", "file:colon.wav"};
    ProbeHelperClient client(kHelper);
    for (const std::string& name : names) {
        // src.wav is regenerated each time and then renamed, so every earlier odd name stays in
        // the folder beside the new one.
        ASSERT_TRUE(test::GenerateTone(dir.file("src.wav"), 1.5));
        ASSERT_EQ(std::rename(dir.file("src.wav").c_str(), dir.file(name).c_str()), 0);
        const ProbeHelperAnswer answer = client.Probe(dir.file(name), [] { return true; });
        EXPECT_EQ(answer.kind, ProbeHelperAnswer::Duration) << name;
        EXPECT_EQ(answer.duration, "00:00:01.50") << name;
    }
    // A name that is not there: the reason names the very bytes asked for.
    const ProbeHelperAnswer gone = client.Probe(dir.file("gone\n.wav"), [] { return true; });
    EXPECT_EQ(gone.kind, ProbeHelperAnswer::NotMedia);
    std::string text;
    // Joining with LF puts back the newline that split the reason line, so the full path with its
    // newline can be found.
    for (const std::string& line : gone.lines) text += line + "\n";  // lines are cut at LF, as the encoder's are
    EXPECT_NE(text.find(dir.file("gone\n.wav") + ": No such file or directory\n"), std::string::npos) << text;
    // The newline inside the name stays inside one job's row through the whole pool, too.
    HelperBatch batch(kHelper);
    // Checks the same newline name through a pool, where a row must not be split at the newline.
    batch.table.AddJobs({W(dir.file("new\nline.wav"))});
    ASSERT_TRUE(batch.AllProbed());
    EXPECT_EQ(batch.table.CopyOf(0).durationText, L"00:00:01.50");
}

TEST(ProbeHelper, AHelperThatCannotRunLeavesProbingToTheEncoder) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("a.wav"), 1.0));
    // One that exits at once, and one that prints something else than the greeting.
    test::WriteTextFile(dir.file("chatty"), "#!/bin/sh\necho hello, this is not the greeting\nsleep 30\n");
    chmod(dir.file("chatty").c_str(), 0700);
    // A helper that exits at once, one with the wrong greeting, and one that does not exist.
    for (const std::string& helper : {std::string("/bin/false"), dir.file("chatty"), dir.file("missing")}) {
        ProbeHelperClient client(helper);
        EXPECT_EQ(client.Probe(dir.file("a.wav"), [] { return true; }).kind, ProbeHelperAnswer::Unavailable) << helper;
        EXPECT_EQ(client.HelperPid(), -1);

        // Probing in the pool must fall back to the encoder. Row 1 is probed after the helper has
        // already failed for row 0.
        HelperBatch batch(helper);
        batch.table.AddJobs({W(dir.file("a.wav")), W(dir.file("a.wav"))});
        ASSERT_TRUE(batch.AllProbed()) << helper;
        EXPECT_EQ(batch.table.CopyOf(1).durationText, L"00:00:01.00") << helper;
    }
    EXPECT_TRUE(OurChildren().empty());
}

TEST(ProbeHelper, NewFilesAreProbedWhileTheOnlyConversionWorkerIsBusy) {
    TempDir dir;
    ASSERT_TRUE(test::GenerateTone(dir.file("long.wav"), 30.0));
    // One probe worker and one conversion worker.
    HelperBatch batch(kHelper, 1, 1);
    batch.table.AddJobs({W(dir.file("long.wav"))});
    ASSERT_TRUE(batch.AllProbed());
    // Read at native speed: the one conversion worker stays busy for the length of the tone.
    const std::wstring slow =
        L"ffmpeg -hide_banner -re -i \"<InFileDir>/<InFilePre>.<InFileExt>\" -y \"<OutDir>/<InFilePre>.<OutFileExt>\"";
    batch.table.StartAll({slow, W(dir.path()), L"mp3"});
    ASSERT_TRUE(batch.PumpUntil([&] { return batch.table.CopyOf(0).convertState == Running; }, 10s));

    std::vector<std::wstring> more;
    for (int i = 0; i < 5; ++i) {
        const std::string f = dir.file("n" + std::to_string(i) + ".wav");
        ASSERT_TRUE(test::GenerateTone(f, 1.0 + i));
        more.push_back(W(f));
    }
    batch.table.AddJobs(more);
    // All five new rows must be probed within 10 s while row 0 is still running, so probing does
    // not wait for the conversion worker.
    ASSERT_TRUE(batch.AllProbed(10s));
    EXPECT_EQ(batch.table.CopyOf(0).convertState, Running);
    // Row 5 is n4.wav, a tone of 1.0 + 4 = 5 seconds.
    EXPECT_EQ(batch.table.CopyOf(5).durationText, L"00:00:05.00");
    // Ends the slow conversion instead of letting it run for the rest of the tone.
    batch.table.StopAll();
}

TEST(ProbeHelper, LookupPrefersTheProgramFolderThenLibexecThenPath) {
    TempDir dir;
    const std::string bin = dir.file("bin");
    const std::string libexec = dir.file("libexec");
    const std::string onPath = dir.file("path");
    // Lays out a program folder, libexec/brimsel beside it, and a separate PATH folder.
    for (const std::string& d : {bin, libexec, libexec + "/brimsel", onPath}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    // Writes a minimal shell script and makes it executable.
    const auto place = [](const std::string& path) {
        test::WriteTextFile(path, "#!/bin/sh\n");
        chmod(path.c_str(), 0700);
    };
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    // PATH starts with a relative entry and puts the test folder before the system folders.
    setenv("PATH", ("relative:" + onPath + ":/usr/bin:/bin").c_str(), 1);

    // No helper has been placed yet, so the lookup yields an empty string.
    EXPECT_EQ(ResolveProbeHelperPath(bin), "");
    place(onPath + "/brimsel-probe");
    EXPECT_EQ(ResolveProbeHelperPath(bin), onPath + "/brimsel-probe");
    place(libexec + "/brimsel/brimsel-probe");
    // The libexec copy wins over the PATH copy and is given relative to bin through "..".
    EXPECT_EQ(ResolveProbeHelperPath(bin), bin + "/../libexec/brimsel/brimsel-probe");
    test::WriteTextFile(bin + "/brimsel-probe", "not executable");
    // A helper file in bin that is not executable is passed over.
    EXPECT_EQ(ResolveProbeHelperPath(bin), bin + "/../libexec/brimsel/brimsel-probe");
    place(bin + "/brimsel-probe");
    // An executable helper in the program folder wins over both others.
    EXPECT_EQ(ResolveProbeHelperPath(bin), bin + "/brimsel-probe");
    // Restores PATH, setting it to empty if it was unset before.
    setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace brimsel
