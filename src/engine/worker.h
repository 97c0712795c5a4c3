#pragma once
// A conversion worker: claims jobs from the table and runs the encoder for them.
#include <atomic>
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

class CConvertTaskThrd : public nek_cppbase::CNekThread {
public:
    CConvertTaskThrd(JobTable& view, ITaskNotifySink& sink, std::string encoderPath);
    ~CConvertTaskThrd() override;

    int32_t RunOnce() override;
    void Stop() override;

    // Steps on a private copy, exposed for tests.
    void ProbeStep(ConvertTask& job);
    void ConvertStep(ConvertTask& job);
    // The one verdict on an encoder run that exited normally (before its output is published).
    static bool RunSucceeded(const ConvertTask& job, const EncoderOutputContext& context);

    std::thread osThread;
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
    size_t size() const { return workers_.size(); }
    // Workers inside a step. Read it before draining the notifications: once it is 0,
    // every finished step's last copy is already posted.
    // Probes are left out on request: a stopped batch need not wait for them.
    int BusyCount(bool countProbes = true) const;

private:
    std::vector<std::unique_ptr<CConvertTaskThrd>> workers_;
};

}  // namespace brimsel
