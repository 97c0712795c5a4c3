/*
 * Exercises CNekThread's life cycle through a subclass that counts its Init, RunOnce and Exit
 * calls, running ThreadMain on a plain std::thread and joining it before any check. The cases pin
 * the order ThreadMain keeps: it takes the worker's id, calls Init, skips the loop on a negative
 * result, repeats RunOnce until running drops to zero, and in every tested case ends with Exit. A
 * step that throws is caught and logged instead of ending the process. The last test checks that
 * CNekLockGuard on a CNekThread_Mutex excludes other threads.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nek_cppbase {
namespace {

// Plain fields are set before the worker starts, and starting a std::thread orders those writes
// before the worker's reads; the counters are atomic because the owner reads them while the worker
// runs.
class CountingThread : public CNekThread {
public:
    int32_t initResult = 0;
    int runOnceLimit = -1;  // stop by itself after this many steps when >= 0
    bool throwInRunOnce = false;
    std::atomic<int> initCalls{0};
    std::atomic<int> runOnceCalls{0};
    std::atomic<int> exitCalls{0};
    std::atomic<uint32_t> idSeenInInit{0};

    int32_t Init() override
    {
        ++initCalls;
        idSeenInInit = CurrentThreadId();
        return initResult;
    }
    int32_t RunOnce() override
    {
        // Stop is called from inside the step and the loop sees it before the next step, so a
        // limit of 2 ends with exactly two calls.
        const int calls = ++runOnceCalls;
        if (throwInRunOnce) {
            throw std::runtime_error("step failed");
        }
        if (runOnceLimit >= 0 && calls >= runOnceLimit) {
            Stop();
        }
        // The 1 ms pause keeps the loop from spinning while the owner polls the counters.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void Exit() override { ++exitCalls; }
};

// Joining before returning waits for ThreadMain and makes the write to result visible to this
// thread.
int32_t RunOnItsOwnThread(CNekThread& thread)
{
    int32_t result = 0;
    std::thread os([&] { result = thread.ThreadMain(); });
    os.join();
    return result;
}

TEST(CNekThread, StartsRunningWithTheConstructingThreadsId)
{
    CountingThread thread;
    // running starts at 1, and the id is the constructing thread's until ThreadMain replaces it.
    EXPECT_EQ(thread.running.load(), 1);
    EXPECT_EQ(thread.ThreadId(), CurrentThreadId());
    EXPECT_EQ(thread.Reserved(), 0);
}

TEST(CNekThread, InitFailureSkipsTheLoop)
{
    CountingThread thread;
    thread.initResult = -1;
    // Init's -1 comes back as ThreadMain's result; the cast shows it as all bits set.
    EXPECT_EQ(static_cast<uint32_t>(RunOnItsOwnThread(thread)), 0xFFFFFFFFu);
    EXPECT_EQ(thread.initCalls, 1);
    EXPECT_EQ(thread.runOnceCalls, 0);
    EXPECT_EQ(thread.exitCalls, 1);
    EXPECT_EQ(thread.running.load(), 0);
}

TEST(CNekThread, PositiveInitResultStillRuns)
{
    CountingThread thread;
    thread.initResult = 5;
    thread.runOnceLimit = 2;
    // The result is 0, not Init's 5: a positive Init result counts as success and is not passed
    // on.
    EXPECT_EQ(RunOnItsOwnThread(thread), 0);
    EXPECT_EQ(thread.runOnceCalls, 2);
}

TEST(CNekThread, StopBeforeStartRunsOnlyInitAndExit)
{
    CountingThread thread;
    // ThreadMain tests running before the first step, so a prior Stop leaves only Init and Exit.
    thread.Stop();
    EXPECT_EQ(RunOnItsOwnThread(thread), 0);
    EXPECT_EQ(thread.initCalls, 1);
    EXPECT_EQ(thread.runOnceCalls, 0);
    EXPECT_EQ(thread.exitCalls, 1);
}

TEST(CNekThread, StopFromTheOwnerEndsTheLoop)
{
    CountingThread thread;
    // -5 is a value ThreadMain does not return here, so an unset result would show.
    int32_t result = -5;
    std::thread os([&] { result = thread.ThreadMain(); });
    // The deadline keeps a stuck worker from hanging the test; if it passes, the check on
    // runOnceCalls below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread.runOnceCalls < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.Stop();
    os.join();
    EXPECT_EQ(result, 0);
    EXPECT_GE(thread.runOnceCalls, 3);
    EXPECT_EQ(thread.exitCalls, 1);
    // The id is the worker's own from the start of ThreadMain on.
    EXPECT_EQ(thread.ThreadId(), thread.idSeenInInit.load());
    EXPECT_NE(thread.ThreadId(), CurrentThreadId());
}

TEST(CNekThread, ExceptionInAStepEndsTheThreadNotTheProgram)
{
    CountingThread thread;
    thread.throwInRunOnce = true;
    testing::internal::CaptureStderr();
    const int32_t result = RunOnItsOwnThread(thread);
    const std::string logged = testing::internal::GetCapturedStderr();
    // An exception leaving a std::thread's function calls std::terminate, so reaching these checks
    // shows ThreadMain caught it, returned -1, still ran Exit and cleared running.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(thread.runOnceCalls, 1);
    EXPECT_EQ(thread.exitCalls, 1);
    EXPECT_EQ(thread.running.load(), 0);
    EXPECT_NE(logged.find("step failed"), std::string::npos) << logged;
}

TEST(CNekThread_Mutex, ExcludesOtherThreads)
{
    CNekThread_Mutex mutex;
    long counter = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CNekLockGuard guard(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads times 20000 increments; any lost update from overlapping increments would leave
    // less.
    EXPECT_EQ(counter, 80000);
    // Once every guard is gone the mutex can be taken again; it is released so it is not destroyed
    // while held.
    EXPECT_EQ(mutex.Lock(), 0);
    mutex.Unlock();
}

}  // namespace
}  // namespace nek_cppbase
