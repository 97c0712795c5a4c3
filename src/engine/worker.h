#pragma once
// A conversion worker: claims jobs from the table and runs the encoder for them.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "engine/convert_task.h"

namespace brimsel {

class JobTable;
class ITaskNotifySink;

class CConvertTaskThrd : public nek_cppbase::CNekThread {
public:
    CConvertTaskThrd(JobTable& view, ITaskNotifySink& sink, std::string encoderPath);
    ~CConvertTaskThrd() override;

    int32_t RunOnce() override;

    // Steps on a private copy, exposed for tests.
    void ProbeStep(ConvertTask& job);
    void ConvertStep(ConvertTask& job);

    std::thread osThread;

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

private:
    std::vector<std::unique_ptr<CConvertTaskThrd>> workers_;
};

}  // namespace brimsel
