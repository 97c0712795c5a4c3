#pragma once
// The one door from the workers to a front end.
#include <memory>

#include "engine/convert_task.h"

namespace brimsel {

// Receives a full copy of a job whenever its row must change. Called on worker
// threads; implementations only hand the copy over (a posted event, a queue)
// and apply it on their own thread with JobTable::MergeNotification.
class ITaskNotifySink {
public:
    virtual ~ITaskNotifySink() = default;
    virtual void PostTaskNotify(std::unique_ptr<ConvertTask> task) = 0;
};

// Posts a fresh copy of task.
void PostCopy(ITaskNotifySink& sink, const ConvertTask& task);

}  // namespace brimsel
