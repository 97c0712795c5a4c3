// The job table under load: workers claim, report progress, take stop requests and post
// results while the user-interface side adds, removes, clears, starts and stops rows at
// random. After every batch the phase index must equal a recount of the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_table.h"

namespace brimsel {
namespace {

using nek_cppbase::CNekLockGuard;

const JobSettings kSettings{L"ffmpeg -i \"<InFileDir>/<InFilePre>.<InFileExt>\" <OutFileExt>", L"/out", L"mp3"};

// Rows sorted by unique id, and every phase set holding exactly the ids of the rows in
// that phase. Caller holds tasksLock.
void ExpectIndexMatchesRows(const JobTable& table) {
    std::map<JobPhase, std::vector<int32_t>> recount;
    int32_t previous = 0;
    for (const ConvertTask& task : table.tasks) {
        ASSERT_GT(task.id, previous) << "rows out of id order";
        previous = task.id;
        recount[PhaseOf(task)].push_back(task.id);
    }
    const JobCounts counts = table.CountsLocked();
    EXPECT_EQ(counts.awaitingProbe, recount[JobPhase::AwaitingProbe].size());
    EXPECT_EQ(counts.probing, recount[JobPhase::Probing].size());
    EXPECT_EQ(counts.queued, recount[JobPhase::Queued].size());
    EXPECT_EQ(counts.running, recount[JobPhase::Running].size());
    for (JobPhase phase : {JobPhase::AwaitingProbe, JobPhase::Probing, JobPhase::Queued, JobPhase::Running}) {
        std::vector<int32_t> indexed;
        table.PhaseIdsLocked(phase).forEach([&indexed](int32_t id) { indexed.push_back(id); });
        EXPECT_EQ(indexed, recount[phase]) << "phase " << static_cast<int>(phase);
    }
    EXPECT_EQ(table.AnyPendingLocked(), !recount[JobPhase::Queued].empty() || !recount[JobPhase::Running].empty());
}

// What the workers did, for the checks at the end.
struct WorkLog {
    std::mutex lock;
    std::set<int32_t> inHand;      // claimed and not yet reported final
    std::vector<int32_t> doubleClaims;
    std::map<int32_t, int> probeClaims;
    std::vector<ConvertTask> posted;  // waiting for the "user-interface thread"
};

void WorkerLoop(JobTable& table, WorkLog& log, const std::atomic<int32_t>& running, unsigned seed) {
    std::mt19937 random(seed);
    auto post = [&log](const ConvertTask& job) {
        std::lock_guard<std::mutex> guard(log.lock);
        log.posted.push_back(job);
    };
    for (;;) {
        ConvertTask job;
        const StepKind kind = table.WaitForJob(job, running);
        if (kind == StepKind::None) return;
        {
            std::lock_guard<std::mutex> guard(log.lock);
            if (!log.inHand.insert(job.id).second) log.doubleClaims.push_back(job.id);
            if (kind == StepKind::Probe) ++log.probeClaims[job.id];
        }
        if (kind == StepKind::Probe) {
            if (random() % 5 == 0) {
                job.probeState = ProbeFailed;
                job.convertState = Failed;
            } else {
                job.probeState = Probed;
                job.durationText = L"00:00:01.00";
            }
        } else {
            bool stopped = false;
            const int chunks = static_cast<int>(random() % 6);
            for (int i = 0; i < chunks && !stopped; ++i) {
                stopped = table.TakeStopRequest(job.id);
                job.progressText = std::to_wstring(i * 10) + L"%";
                post(job);  // a progress copy
                if (random() % 3 == 0) std::this_thread::yield();
            }
            // The last look for a stop comes before the result, as the encoder's last output would.
            if (!stopped) stopped = table.TakeStopRequest(job.id);
            job.convertState = stopped || random() % 4 == 0 ? Failed : Succeeded;
        }
        {
            std::lock_guard<std::mutex> guard(log.lock);
            log.inHand.erase(job.id);
        }
        post(job);
    }
}

std::vector<int> RandomRows(std::mt19937& random, size_t rowCount) {
    std::vector<int> rows;
    if (rowCount == 0) return rows;
    const int n = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) rows.push_back(static_cast<int>(random() % (rowCount + 2)) - 1);  // a few out of range
    return rows;
}

TEST(JobTableStress, RandomCommandsWhileWorkersClaimAndMergeKeepTheIndexTrue) {
    JobTable table;
    WorkLog log;
    std::atomic<int32_t> running{1};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < 6; ++i)
        workers.emplace_back([&table, &log, &running, i] { WorkerLoop(table, log, running, 1000 + i); });

    auto drain = [&] {
        std::vector<ConvertTask> batch;
        {
            std::lock_guard<std::mutex> guard(log.lock);
            batch.swap(log.posted);
        }
        for (const ConvertTask& p : batch) table.MergeNotification(p);
    };

    std::mt19937 random(42);
    int added = 0;
    for (int round = 0; round < 1500; ++round) {
        for (int op = 0; op < 8; ++op) {
            const size_t rowCount = table.RowCount();
            switch (random() % 10) {
                case 0:
                case 1: {
                    std::vector<std::wstring> paths(1 + random() % 30);
                    for (auto& p : paths) p = L"/media/f" + std::to_wstring(added++) + L".wav";
                    table.AddJobs(paths);
                    break;
                }
                case 2: table.RemoveRows(RandomRows(random, rowCount)); break;
                case 3:
                    if (random() % 8 == 0 || rowCount > 1500) table.Clear();
                    break;
                case 4: table.StartAll(kSettings); break;
                case 5: table.StartSelected(RandomRows(random, rowCount), kSettings); break;
                case 6:
                    if (random() % 3 == 0) table.StopAll();
                    break;
                case 7: table.StopSelected(RandomRows(random, rowCount)); break;
                default: drain(); break;
            }
        }
        CNekLockGuard guard(table.tasksLock);
        ExpectIndexMatchesRows(table);
        if (HasFailure()) break;
    }

    // Let everything still queued run out, then end the workers as the pool would.
    table.StopAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        drain();
        const JobCounts counts = table.Counts();
        bool idle = false;
        {
            std::lock_guard<std::mutex> guard(log.lock);
            idle = log.inHand.empty() && log.posted.empty();
        }
        if (idle && counts.running == 0 && counts.probing == 0 && counts.awaitingProbe == 0) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the workers did not run out of work";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = 0;
    table.WakeWorkers();
    for (std::thread& worker : workers) worker.join();
    drain();

    EXPECT_TRUE(log.doubleClaims.empty()) << "a job was in two workers' hands at once";
    for (const auto& [id, count] : log.probeClaims) EXPECT_EQ(count, 1) << "job " << id << " probed twice";
    // Every stop request was taken by its worker or cleared by the job's last copy: none lingers
    // to block a later start of the job.
    CNekLockGuard tasksGuard(table.tasksLock);
    ExpectIndexMatchesRows(table);
    {
        CNekLockGuard stopGuard(table.stopLock);
        EXPECT_TRUE(table.stopIds.empty()) << table.stopIds.size() << " stop requests left";
    }
    EXPECT_FALSE(table.AnyPendingLocked());
}

// An idle worker sleeps in WaitForJob; each way a job becomes claimable must wake it, and
// so must the end of the program.
TEST(JobTableWake, SleepingWorkersWakeForNewWorkAndForTheShutdown) {
    JobTable table;
    std::atomic<int32_t> running{1};
    std::mutex lock;
    std::vector<std::pair<StepKind, int32_t>> claims;
    std::atomic<int> claimCount{0};
    auto worker = [&] {
        ConvertTask job;
        for (;;) {
            const StepKind kind = table.WaitForJob(job, running);
            if (kind == StepKind::None) return;
            {
                std::lock_guard<std::mutex> guard(lock);
                claims.emplace_back(kind, job.id);
            }
            ++claimCount;
        }
    };
    auto waitForClaims = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (claimCount.load() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return claimCount.load() == n;
    };
    std::thread a(worker), b(worker);

    table.AddJobs({L"/m/a.wav", L"/m/b.wav"});  // two probes
    ASSERT_TRUE(waitForClaims(2));
    for (int id : {1, 2}) {
        ConvertTask probed = table.CopyOf(id - 1);
        probed.probeState = Probed;
        probed.durationText = L"00:00:01.00";
        table.MergeNotification(probed);
    }
    table.StartSelected({1}, kSettings);  // one conversion
    ASSERT_TRUE(waitForClaims(3));
    ConvertTask failed = table.CopyOf(1);
    failed.convertState = Failed;
    table.MergeNotification(failed);
    table.StartAll(kSettings);  // row 0 queued, row 1 queued again
    ASSERT_TRUE(waitForClaims(5));

    running = 0;
    table.WakeWorkers();
    a.join();
    b.join();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(claims.size(), 5u);
    std::sort(claims.begin() + 3, claims.end());  // the last two were taken by either worker
    EXPECT_EQ(claims[2], std::make_pair(StepKind::Convert, 2));
    EXPECT_EQ(claims[3], std::make_pair(StepKind::Convert, 1));
    EXPECT_EQ(claims[4], std::make_pair(StepKind::Convert, 2));
}

}  // namespace
}  // namespace brimsel
