/*
 * Builds and posts job copies whose log holds only the lines that are new since the last copy.
 */
#include "engine/notify.h"

namespace brimsel {

std::unique_ptr<ConvertTask> NotifyCopy(ConvertTask& task) {
    JobLog fresh = task.logLines.TakeNew();
    JobLog whole = std::move(task.logLines);  // leaves an empty log to copy
    auto copy = std::make_unique<ConvertTask>(task);
    // The worker's own task keeps its whole log after the copy is made.
    task.logLines = std::move(whole);
    copy->logLines = std::move(fresh);
    return copy;
}

void PostCopy(ITaskNotifySink& sink, ConvertTask& task) { sink.PostTaskNotify(NotifyCopy(task)); }

}  // namespace brimsel
