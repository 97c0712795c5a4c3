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

namespace brimsel {

class ITaskNotifySink;
struct EncoderOutputContext;
struct RunInfo;

// A probe that has not answered in this time is ended and its file fails: a file that
// takes longer to open is broken or sits on a mount that hangs.
constexpr std::chrono::seconds kProbeTimeLimit{60};

// The verdict of a conversion run that was not stopped: the encoder exited with status 0,
// reported no failed output, and printed its final statistics or wrote its output file.
bool ConversionSucceeded(const EncoderOutputContext& context, const RunInfo& run, bool outputWritten);

class CConvertTaskThrd : public nek_cppbase::CNekThread {
public:
    CConvertTaskThrd(JobTable& view, ITaskNotifySink& sink, std::string encoderPath);
    ~CConvertTaskThrd() override;

    int32_t RunOnce() override;
    void Stop() override;

    // Steps on a private copy, exposed for tests.
    void ProbeStep(ConvertTask& job);
    void ConvertStep(ConvertTask& job);

    std::thread osThread;
    // kProbeTimeLimit; tests shorten it.
    std::chrono::milliseconds probeTimeLimit = kProbeTimeLimit;
    // The step in hand, from a claim until the step's last notification has been posted.
    std::atomic<StepKind> busy{StepKind::None};

private:
    JobTable& view_;
    ITaskNotifySink& sink_;
    std::string encoderPath_;
};

// The fixed set of workers of one job table.
class WorkerPool {
public:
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
    std::vector<std::unique_ptr<CConvertTaskThrd>> workers_;
    std::string startError_;
};

}  // namespace brimsel
