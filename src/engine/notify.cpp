#include "engine/notify.h"

namespace brimsel {

void PostCopy(ITaskNotifySink& sink, const ConvertTask& task) {
    sink.PostTaskNotify(std::make_unique<ConvertTask>(task));
}

}  // namespace brimsel
