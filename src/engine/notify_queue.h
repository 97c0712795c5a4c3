#pragma once
// A notification sink that queues the posted copies for one consumer thread
// (the command-line program's main loop, and the tests).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/notify.h"

namespace brimsel {

class NotifyQueue : public ITaskNotifySink {
public:
    void PostTaskNotify(std::unique_ptr<ConvertTask> task) override;

    // Waits up to timeout for at least one copy, then takes everything queued (in posting order).
    std::vector<std::unique_ptr<ConvertTask>> TakeAll(std::chrono::milliseconds timeout);

    // Wakes a waiting TakeAll early (e.g. from a signal-watching thread).
    void Wake();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<ConvertTask>> queue_;
    bool woken_ = false;
};

}  // namespace brimsel
