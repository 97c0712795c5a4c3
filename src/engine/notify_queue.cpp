/*
 * Queues posted job copies under one mutex and hands them over in batches to a single consumer.
 * TakeAll wakes on a new copy, on Wake, or when the timeout ends.
 */
#include "engine/notify_queue.h"

namespace brimsel {

void NotifyQueue::PostTaskNotify(std::unique_ptr<ConvertTask> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

std::vector<std::unique_ptr<ConvertTask>> NotifyQueue::TakeAll(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !queue_.empty() || woken_; });
    // Resetting the flag here makes one Wake end only one wait; a timeout returns an empty vector.
    woken_ = false;
    std::vector<std::unique_ptr<ConvertTask>> taken;
    taken.reserve(queue_.size());
    for (auto& t : queue_) taken.push_back(std::move(t));
    queue_.clear();
    return taken;
}

void NotifyQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    ready_.notify_one();
}

}  // namespace brimsel
