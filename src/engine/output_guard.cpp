/*
 * Guards one encoder run's output. Prepare finds the output file in argv and refuses the job when
 * that file is its own input, another row's input, already reserved by another job, or an existing
 * file it may not replace. Otherwise it creates the folder, reserves the output, and points argv's
 * last word at a hidden temporary name. After a successful run, Publish checks that the temporary
 * file is a non-empty regular file and renames it onto the output. The destructor unlinks the
 * temporary file unless it was published.
 */
#include "engine/output_guard.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "engine/convert_task.h"
#include "engine/failure_reason.h"
#include "engine/job_table.h"

namespace brimsel {
namespace {

// When all 100 candidate names already exist, Prepare refuses the job with the same reason as an
// existing output.
constexpr int kTemporaryNameAttempts = 100;

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Output paths here are absolute, so a slash is present: "/a" gives "/" and "/a/b" gives "/a".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Publishes without ever replacing a file that appeared meanwhile. Where the file system has no
// no-replace rename, a hard link does the same (it fails when the name exists); a file system
// without either is refused rather than risked.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only errors meaning the no-replace flag is unsupported fall back to link; EEXIST and all
    // other errors are returned as they are.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

OutputGuard::OutputGuard(JobTable& table, const ConvertTask& job)
    : table_(table), jobId_(job.id), inputPath_(nek_cppbase::WideToAnsi(job.inputPath)) {}

OutputGuard::~OutputGuard() {
    // Only the hidden name made for this run is ever removed, never the output or anything else.
    if (!published_ && !temporaryFile_.empty()) ::unlink(temporaryFile_.c_str());
}

bool OutputGuard::Refuse(const wchar_t* reason, std::wstring& outReason, std::string& detail) const {
    outReason = reason;
    detail = nek_cppbase::WideToAnsi(std::wstring(L" ") + reason + L": ") + outputFile_;
    return false;
}

bool OutputGuard::Prepare(std::vector<std::string>& argv, std::wstring& reason, std::string& detail) {
    outputFile_ = OutputFileOfArgv(argv);
    if (outputFile_.empty()) return true;
    overwrite_ = ArgvAllowsOverwrite(argv);

    const FileIdentity input = IdentityOf(inputPath_);
    const FileIdentity output = IdentityOf(outputFile_);
    // The path comparison also catches the case where the output and input name the same file but
    // neither exists yet, so no identity can be compared.
    if ((output.exists && output == input) || outputFile_ == NormalisedAbsolutePath(inputPath_))
        return Refuse(kReasonSameAsInput, reason, detail);
    if (output.exists) {
        // Only an existing file can be another row's input; the rows' inputs are looked up once.
        for (const auto& [id, path] : table_.InputsOfRows()) {
            if (id == jobId_) continue;
            if (table_.outputs.InputIdentity(id, nek_cppbase::WideToAnsi(path)) == output)
                return Refuse(kReasonOtherInput, reason, detail);
        }
    }
    if (!table_.outputs.Reserve(jobId_, OutputRegistry::InputKeyOf(inputPath_), outputFile_))
        return Refuse(kReasonSharedOutput, reason, detail);
    reservation_.emplace(table_.outputs, jobId_, outputFile_);
    // lstat counts a dangling symbolic link at the output name as existing too.
    if (!overwrite_ && EntryExists(outputFile_)) return Refuse(kReasonOutputExists, reason, detail);

    if (const int error = CreateFolderWithParents(FolderOf(outputFile_)); error != 0) {
        reason = ReasonFromErrno(error);
        detail = nek_cppbase::WideToAnsi(L" 无法创建输出文件夹: ") + FolderOf(outputFile_);
        return false;
    }
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string candidate = TemporaryOutputPath(outputFile_, static_cast<long>(::getpid()), jobId_, attempt);
        if (!EntryExists(candidate)) {
            temporaryFile_ = std::move(candidate);
            break;
        }
    }
    if (temporaryFile_.empty()) return Refuse(kReasonOutputExists, reason, detail);
    // The encoder takes its output as the last word, so replacing it redirects the whole write to
    // the temporary file.
    argv.back() = temporaryFile_;
    return true;
}

bool OutputGuard::Publish(std::wstring& reason) {
    if (outputFile_.empty()) return true;
    struct stat st {};
    // A missing, empty or non-regular temporary file means nothing usable was written, even though
    // the run reported success.
    if (::lstat(temporaryFile_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        reason = kReasonNoOutputWritten;
        return false;
    }
    // Plain rename replaces an existing output in one step; RenameNoReplace is used when
    // overwriting is not allowed, so a file that appeared after Prepare is kept.
    const int error = overwrite_ ? (::rename(temporaryFile_.c_str(), outputFile_.c_str()) == 0 ? 0 : errno)
                                 : RenameNoReplace(temporaryFile_, outputFile_);
    if (error != 0) {
        reason = ReasonFromErrno(error);
        return false;
    }
    // Once published_ is set, the destructor leaves the temporary name alone, since it now belongs
    // to the output.
    published_ = true;
    if (reservation_) reservation_->MarkPublished();
    return true;
}

}  // namespace brimsel
