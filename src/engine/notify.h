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

// A copy of task for a notification: every field, but of the log only the lines that are new
// since the last copy, so a notification costs the same however long the log has grown.
std::unique_ptr<ConvertTask> NotifyCopy(ConvertTask& task);
// Posts NotifyCopy(task).
void PostCopy(ITaskNotifySink& sink, ConvertTask& task);

}  // namespace brimsel
