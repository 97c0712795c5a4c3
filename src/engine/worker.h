#pragma once
// A conversion worker: claims jobs from the table and runs the encoder for them.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "engine/convert_task.h"
#include "engine/job_table.h"
#include "engine/probe_helper_client.h"

namespace brimsel {

class ITaskNotifySink;
struct EncoderOutputContext;
struct RunInfo;
class ProbeHelperClient;

// The verdict of a conversion run that was not stopped: the encoder exited with status 0,
// reported no failed output, and printed its final statistics or wrote its output file.
bool ConversionSucceeded(const EncoderOutputContext& context, const RunInfo& run, bool outputWritten);

// Which steps a worker claims. Probing threads of their own keep the durations of newly
// added files coming while every conversion worker is busy.
enum class WorkerRole { Any, Probe, Convert };

class CConvertTaskThrd : public nek_cppbase::CNekThread {
public:
    // An empty probeHelperPath makes every probe run the encoder.
    CConvertTaskThrd(JobTable& view, ITaskNotifySink& sink, std::string encoderPath,
                     WorkerRole role = WorkerRole::Any, const std::string& probeHelperPath = {});
    ~CConvertTaskThrd() override;

    int32_t RunOnce() override;
    void Exit() override;  // ends this worker's probe helper on its own thread
    void Stop() override;

    // Steps on a private copy, exposed for tests.
    void ProbeStep(ConvertTask& job);
    void ConvertStep(ConvertTask& job);

    std::thread osThread;
    // kProbeTimeLimit (the encoder-run probe; the helper has its own); tests shorten it.
    std::chrono::milliseconds probeTimeLimit = kProbeTimeLimit;
    // The step in hand, from a claim until the step's last notification has been posted.
    std::atomic<StepKind> busy{StepKind::None};

private:
    void ProbeWithEncoder(ConvertTask& job);
    // False when the helper cannot be used; the encoder then probes.
    bool ProbeWithHelper(ConvertTask& job);

    JobTable& view_;
    ITaskNotifySink& sink_;
    std::string encoderPath_;
    WorkerRole role_;
    std::unique_ptr<ProbeHelperClient> probeHelper_;
};

struct WorkerPoolConfig {
    std::string encoderPath;
    std::string probeHelperPath;  // empty: probes run the encoder
    int convertWorkers = 1;
    int probeWorkers = 0;  // 0: the conversion workers also probe, taking rows from the top
};

// The fixed set of workers of one job table.
class WorkerPool {
public:
    WorkerPool(JobTable& view, ITaskNotifySink& sink, const WorkerPoolConfig& config);
    // count workers that probe (with the encoder) and convert.
    WorkerPool(JobTable& view, ITaskNotifySink& sink, const std::string& encoderPath, int count);
    ~WorkerPool();  // Shutdown()
    // Clears every running flag, then joins each worker in turn.
    void Shutdown();
    // Workers that run: fewer than asked when the system would not start more threads.
    size_t size() const { return workers_.size(); }
    // The system's reason when a worker could not be started; empty otherwise.
    const std::string& startError() const { return startError_; }
    // Workers inside a step. Read it before draining the notifications: once it is 0,
    // every finished step's last copy is already posted.
    // Probes are left out on request: a stopped batch need not wait for them.
    int BusyCount(bool countProbes = true) const;

private:
    void StartWorker(JobTable& view, ITaskNotifySink& sink, const WorkerPoolConfig& config, WorkerRole role);

    std::vector<std::unique_ptr<CConvertTaskThrd>> workers_;
    std::string startError_;
};

}  // namespace brimsel
