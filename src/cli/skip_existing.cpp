/*
 * Decides, for --skip-existing, whether a job's output already exists as a regular file that is
 * not the job's own input.
 */
#include "cli/skip_existing.h"

#include <sys/stat.h>

#include "base/text.h"
#include "engine/output_file.h"

namespace brimsel {

bool OutputAlreadyDone(const PlannedJob& job) {
    if (job.outputFile.empty()) return false;
    struct stat st {};
    if (stat(job.outputFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !IsSameFile(job.outputFile, nek_cppbase::WideToAnsi(job.input.path));
}

}  // namespace brimsel
