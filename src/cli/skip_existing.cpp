#include "cli/skip_existing.h"

#include <sys/stat.h>

#include "base/text.h"

namespace brimsel {
namespace {

// TODO interim: the job's own input is never a finished output.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool OutputAlreadyDone(const PlannedJob& job) {
    if (job.outputFile.empty()) return false;
    struct stat st {};
    if (stat(job.outputFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !IsSameFile(job.outputFile, nek_cppbase::WideToAnsi(job.input.path));
}

}  // namespace brimsel
